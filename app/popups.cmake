# The speaker pop-ups (rename, information, delay and trim, standby), their arithmetic, and
# the EQ text files (vn2::popups). The main window opens the pop-ups and calls the file
# functions from its menus.
vn2_add_library(vn2_popups ALIAS vn2::popups
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PopupMath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EQFileLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EQFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeakerName.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeakerInfoDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeakerTrim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StandbyDialog.cpp
  PUBLIC_LIBS vn2::widgets vn2::model vn2::qvrconnect vn2::wxgui)
