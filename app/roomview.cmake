# The room view: its icons, the draggable icons of the custom layout and their events.
#
# vn2::roomgeometry : the placement, drag, rotation and drawing arithmetic (no wx), tested
#                     without a display.
# vn2::roomview     : the windows.
vn2_add_library(vn2_roomgeometry ALIAS vn2::roomgeometry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RoomGeometry.cpp)

set(vn2_roomview_sources "")
foreach(src VisualizerChangedEvent VSpeakerAddedEvent SpeakerDropEvent AESEBUMenu MenuItemImage
            VisualizedSpeaker DraggableSpeaker Visualizer)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${src}.cpp)
    list(APPEND vn2_roomview_sources ${CMAKE_CURRENT_LIST_DIR}/${src}.cpp)
  endif()
endforeach()
vn2_add_library(vn2_roomview ALIAS vn2::roomview
  SOURCES ${vn2_roomview_sources}
  PUBLIC_LIBS vn2::roomgeometry vn2::widgets vn2::model vn2::qvrconnect vn2::wxgui)
