# The VN2 main window (VN2MainFrame) and the frame base both main windows share.
#
# vn2::framebase : OrvaneFrameBase and RestartGuiEvent (window switching); the TOVEK window
#                  and the application link it.
# vn2::mainframe : the VN2 main window: frame, menus, layout, settings, configurations,
#                  scenes and room-view events.
vn2_add_library(vn2_framebase ALIAS vn2::framebase
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OrvaneFrameBase.cpp
  PUBLIC_LIBS vn2::wxgui)

set(vn2_mainframe_sources "")
foreach(src main_frame main_frame_layout main_frame_config main_frame_settings main_frame_speakers)
  list(APPEND vn2_mainframe_sources ${CMAKE_CURRENT_LIST_DIR}/${src}.cpp)
endforeach()
set(vn2_mainframe_libs vn2::dialogs vn2::framebase vn2::roomview vn2::eqeditor vn2::widgets vn2::server
    vn2::model vn2::qvrconnect vn2::wxgui)
vn2_add_library(vn2_mainframe ALIAS vn2::mainframe
  SOURCES ${vn2_mainframe_sources}
  PUBLIC_LIBS ${vn2_mainframe_libs})

