# Shared strings and the speaker colour pairs (part of vn2::model). The windows' colours
# (ThemeColours.h, framework colours) are built with vn2::widgets.
list(APPEND VN2_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/UiStrings.cpp)
