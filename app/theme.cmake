# Shared strings and theme colours (part of vn2::model).
list(APPEND VN2_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ThemeColours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiStrings.cpp)
