# Configuration records and file, standard layouts (part of vn2::model).
list(APPEND VN2_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ConfigInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StandardLayouts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigFile.cpp)
