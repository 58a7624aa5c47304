# The EQ editor: response plot, band handles, band rows and the panel that holds them.
#
# vn2::eqplot   : the editor's plain maths and text rules (no windows), tested headless.
# vn2::eqeditor : the windows.
vn2_add_library(vn2_eqplot ALIAS vn2::eqplot
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumMath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EQParamText.cpp
  PUBLIC_LIBS vn2::qvrconnect)

set(vn2_eqeditor_sources "")
foreach(src EQChangeEvent EQDropEvents EQDrop Spectrum EQParamWindow EQWindow EQPresetComboBox)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${src}.cpp)
    list(APPEND vn2_eqeditor_sources ${CMAKE_CURRENT_LIST_DIR}/${src}.cpp)
  endif()
endforeach()
# The editor's controls are the toolkit's own (buttons, text fields, a static text) and it
# draws its plot and handles itself; of vn2::widgets it uses only the program's message box.
set(vn2_eqeditor_libs vn2::eqplot vn2::model vn2::qvrconnect vn2::widgets vn2::wxgui)
vn2_add_library(vn2_eqeditor ALIAS vn2::eqeditor
  SOURCES ${vn2_eqeditor_sources}
  PUBLIC_LIBS ${vn2_eqeditor_libs})
