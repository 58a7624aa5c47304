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
  PUBLIC_LIBS vn2::model vn2::wxgui)
