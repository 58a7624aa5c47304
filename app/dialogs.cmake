# The main window's modal dialogs: the confirmation question, the options and IP address
# dialogs, and the new-configuration dialog (vn2::dialogs). They take and return values and
# touch no settings file.
vn2_add_library(vn2_dialogs ALIAS vn2::dialogs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConfirmCancelDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OptionsDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPAddrDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NewConfigDialog.cpp
  PUBLIC_LIBS vn2::widgets vn2::model vn2::wxgui)
