# The program (orvane) and the application object it runs, kept in a library (vn2::appshell)
# so that tests drive start-up, window switching and the crash path themselves.
vn2_add_library(vn2_appshell ALIAS vn2::appshell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/orvane_wx.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StartConfiguration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModalDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GtkModalLoops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventLoopGaps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventLoopGapWatch.cpp
  PUBLIC_LIBS vn2::mainframe vn2::tovekframe vn2::dialogs vn2::framebase vn2::widgets vn2::model
              vn2::wxgui Threads::Threads ${CMAKE_DL_LIBS})

add_executable(orvane ${CMAKE_CURRENT_LIST_DIR}/orvane_main.cpp)
target_link_libraries(orvane PRIVATE vn2::appshell)
# scripts/build-and-run.sh runs <build>/app/orvane.
set_target_properties(orvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
