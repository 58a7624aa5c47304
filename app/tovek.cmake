# The TOVEK main window (vn2::tovekframe): the firmware programmer of the TOVEK speaker, opened
# only through a window switch, and the events its programming thread queues to it.
vn2_add_library(vn2_tovekframe ALIAS vn2::tovekframe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TOVEKMainFrame.cpp ${CMAKE_CURRENT_LIST_DIR}/FWPgmEvents.cpp
  PUBLIC_LIBS vn2::framebase vn2::widgets vn2::model vn2::wxgui vn2::tovekconnect vn2::platform)
