# The VN2 main window (VN2MainFrame) and the frame base both main windows share.
#
# vn2::framebase : OrvaneFrameBase and RestartGuiEvent (window switching); the TOVEK window
#                  and the application link it.
# vn2::mainframe : the VN2 main window: frame, menus, layout, settings, configurations,
#                  scenes, speakers, presets, pop-ups, firmware and USB export. Its sources
#                  are the main_frame*.cpp files beside this fragment (the announcement
#                  server's main_frame_server.cpp belongs to vn2::server).
vn2_add_library(vn2_framebase ALIAS vn2::framebase
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OrvaneFrameBase.cpp
  PUBLIC_LIBS vn2::wxgui)

file(GLOB vn2_mainframe_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/main_frame*.cpp)
list(FILTER vn2_mainframe_sources EXCLUDE REGEX "/main_frame_server\\.cpp$")
set(vn2_mainframe_libs vn2::popups vn2::delivery vn2::dialogs vn2::framebase vn2::roomview vn2::eqeditor
    vn2::widgets vn2::server vn2::model vn2::qvrconnect vn2::wxgui)
vn2_add_library(vn2_mainframe ALIAS vn2::mainframe
  SOURCES ${vn2_mainframe_sources} ${CMAKE_CURRENT_LIST_DIR}/SpeakerHandshake.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SpeakerHandshakeEvent.cpp
  PUBLIC_LIBS ${vn2_mainframe_libs})
