# The announcement server of the main window (TCP 38001). Headless: it runs and is tested
# without a window; VN2MainFrame derives from MainFrameServer. It links the GUI library only
# for wxWindow::Close and wxCloseEvent (the close posted on SIGINT/SIGTERM); it opens no
# display.
vn2_add_library(vn2_server ALIAS vn2::server
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main_frame_server.cpp
  PUBLIC_LIBS vn2::qvrconnect vn2::wxgui Boost::headers Threads::Threads)
target_compile_options(vn2_server PRIVATE -Wno-mismatched-new-delete)
