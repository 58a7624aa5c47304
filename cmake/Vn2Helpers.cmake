# Shared build helpers: sanitizers, GoogleTest executables with labels, fuzz targets.

function(vn2_setup_sanitizers)
  if(VN2_SANITIZE)
    set(flags "")
    foreach(s IN LISTS VN2_SANITIZE)
      list(APPEND flags "-fsanitize=${s}")
    endforeach()
    list(APPEND flags -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_compile_options(${flags})
    add_link_options(${flags})
  endif()
  if(VN2_FUZZ)
    # Every library a fuzzer links is instrumented for coverage and checked by ASan/UBSan.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
      # UBSan's function-type check puts data before each function that points back across
      # sections; clang before 17 cannot emit it for the split parts of a coroutine (the
      # announcement server's), and the assembler stops with "Cannot represent a difference
      # across sections". The check guards calls through mistyped function pointers, which
      # no parser makes.
      add_compile_options(-fno-sanitize=function)
    endif()
  endif()
endfunction()

# vn2_add_gtest(NAME LABEL unit|gui|e2e SOURCES ... LIBS ... [MAIN gtest|gui|none] [TIMEOUT s])
# MAIN gtest links gtest_main; MAIN gui links the test support main that starts a wx
# application; MAIN none expects the sources to bring their own main().
function(vn2_add_gtest name)
  if(VN2_FUZZ)
    return()  # a fuzz build has only the fuzz targets
  endif()
  cmake_parse_arguments(T "" "LABEL;MAIN;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_MAIN)
    if(T_LABEL STREQUAL "gui")
      set(T_MAIN gui)
    else()
      set(T_MAIN gtest)
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A headless build (VN2_BUILD_GUI=OFF) has no window targets: tests that need one are left out.
  foreach(lib IN LISTS T_LIBS)
    if(lib MATCHES "::" AND NOT TARGET ${lib})
      message(STATUS "${name}: left out, ${lib} is not built here")
      return()
    endif()
  endforeach()
  if(T_MAIN STREQUAL "gui" AND NOT TARGET vn2_test_gui_main)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vn2_test_support GTest::gmock GTest::gtest Threads::Threads)
  if(T_MAIN STREQUAL "gtest")
    target_link_libraries(${name} PRIVATE vn2_test_main)
  elseif(T_MAIN STREQUAL "gui")
    target_link_libraries(${name} PRIVATE vn2_test_gui_main)
  endif()
  set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
  file(MAKE_DIRECTORY "${home}")
  # Discovered tests take one label and one environment entry: the test mains derive the
  # XDG folders from HOME (see tests/support).
  list(GET T_LABEL 0 label)
  set(lock "")
  if("gui" IN_LIST T_LABEL OR "e2e" IN_LIST T_LABEL)
    # One display for all GUI tests: simulated mouse and keys must not interleave.
    set(lock RESOURCE_LOCK display)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS ${label}
      TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "HOME=${home}"
      ${lock})
endfunction()

# vn2_add_fuzzer(NAME SOURCES ... LIBS ... CORPUS dir)
# The source defines LLVMFuzzerTestOneInput. In an ordinary build the corpus replays as a
# unit test; with VN2_FUZZ=ON (clang) a libFuzzer binary NAME is built as well.
function(vn2_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VN2_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set_property(GLOBAL APPEND PROPERTY VN2_FUZZERS "${name}|${F_CORPUS}")
  else()
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} GTest::gtest_main GTest::gtest)
    target_compile_definitions(${name}_replay PRIVATE VN2_FUZZ_CORPUS="${F_CORPUS}")
    # Named after the target, so each corpus is its own test; one label, as with every
    # discovered test (a second list entry would be read as a property name).
    gtest_discover_tests(${name}_replay
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${name}."
      PROPERTIES LABELS unit TIMEOUT 300)
  endif()
endfunction()

# vn2_add_library(NAME ALIAS alias SOURCES ... PUBLIC_LIBS ...)
# A static library of the given sources; while a library has no sources yet it is an
# interface library, so the tree configures at every stage.
function(vn2_add_library name)
  cmake_parse_arguments(L "" "ALIAS" "SOURCES;PUBLIC_LIBS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_PUBLIC_LIBS})
  endif()
  if(L_ALIAS)
    add_library(${L_ALIAS} ALIAS ${name})
  endif()
endfunction()
