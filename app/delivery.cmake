# Firmware delivery and USB export (vn2::delivery): the removable-drive functions (fstype),
# the network firmware progress dialog, the USB firmware disk dialog, the export tuning
# dialog and the USB export wizard's pages (export_wizard/). The main window runs the flows.
file(GLOB vn2_delivery_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/fstype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FWProgress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewFWUSB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FindUSB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_wizard/*.cpp)
vn2_add_library(vn2_delivery ALIAS vn2::delivery
  SOURCES ${vn2_delivery_sources}
  PUBLIC_LIBS vn2::popups vn2::widgets vn2::model vn2::qvrconnect vn2::platform vn2::wxgui)
