# Drawn controls, image archive and image buttons, sliding pop-up, check box with label,
# About dialog (vn2::widgets).

# The pictures travel inside the program: the build packs images/ into a ZIP archive and
# writes it as a byte array, so nothing is read from disk at run time.
file(GLOB_RECURSE vn2_image_files CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/images/*.png ${PROJECT_SOURCE_DIR}/images/*.gif)
set(vn2_image_archive_cpp ${CMAKE_CURRENT_BINARY_DIR}/image_archive_data.cpp)
add_custom_command(
  OUTPUT ${vn2_image_archive_cpp}
  COMMAND ${CMAKE_COMMAND}
          -DIMAGES_ROOT=${PROJECT_SOURCE_DIR}
          -DZIP=${CMAKE_CURRENT_BINARY_DIR}/images.zip
          -DOUT=${vn2_image_archive_cpp}
          -P ${PROJECT_SOURCE_DIR}/images/embed.cmake
  DEPENDS ${vn2_image_files}
          ${PROJECT_SOURCE_DIR}/images/embed.cmake
          ${PROJECT_SOURCE_DIR}/images/embed.cmake.pack
  COMMENT "Packing images/ into the program"
  VERBATIM)

# The icon buttons' pictures (the three state folders), decoded and scaled to the buttons'
# 48 x 48 by the build exactly as the buttons would scale them (images/prescale.cpp), so a
# window does not decode them while it opens. The archive still holds every picture.
file(GLOB vn2_button_pictures CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/images/LightBlue/*.png
  ${PROJECT_SOURCE_DIR}/images/DarkBlue/*.png
  ${PROJECT_SOURCE_DIR}/images/Grey/*.png)
list(SORT vn2_button_pictures)
list(TRANSFORM vn2_button_pictures PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE vn2_button_picture_files)
add_executable(vn2_prescale ${PROJECT_SOURCE_DIR}/images/prescale.cpp)
target_link_libraries(vn2_prescale PRIVATE vn2::wxgui)
set(vn2_prescaled_cpp ${CMAKE_CURRENT_BINARY_DIR}/prescaled_pictures.cpp)
add_custom_command(
  OUTPUT ${vn2_prescaled_cpp}
  # Sanitizer builds instrument the tool too; the framework keeps its image handlers to exit.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:vn2_prescale> ${vn2_prescaled_cpp} 48 48 ${PROJECT_SOURCE_DIR}
          ${vn2_button_pictures}
  DEPENDS vn2_prescale ${vn2_button_picture_files}
  COMMENT "Scaling the button pictures"
  VERBATIM)

vn2_add_library(vn2_widgets ALIAS vn2::widgets
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ThemeColours.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RefreshParentArea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/YButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/YStaticText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransparentText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditableTransparentText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CheckBoxStatic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageArchive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImgButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlyoutSlide.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Flyout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VN2AboutDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageBoxes.cpp
    ${vn2_image_archive_cpp}
    ${vn2_prescaled_cpp}
  PUBLIC_LIBS vn2::model vn2::wxgui)
