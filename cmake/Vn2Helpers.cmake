# Shared build helpers: sanitizers, GoogleTest executables with labels, fuzz targets.

function(vn2_setup_sanitizers)
  if(VN2_SANITIZE)
    set(flags "")
    foreach(s IN LISTS VN2_SANITIZE)
      list(APPEND flags "-fsanitize=${s}")
    endforeach()
    list(APPEND flags -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    if("undefined" IN_LIST VN2_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
      # As for the fuzzers below: clang before 17 cannot emit the function-type check for the
      # split parts of a coroutine.
      list(APPEND flags -fno-sanitize=function)
    endif()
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

# vn2_add_gtest(NAME LABEL unit|gui|e2e SOURCES ... LIBS ... [MAIN gtest|console|gui|none] [TIMEOUT s]
#               [WINDOW_MANAGER] [SCREEN WIDTHxHEIGHT] [COST s] [STEADY SUITE...] [ALONE SUITE...])
# MAIN gtest links gtest_main; MAIN console links the test support main that starts a console
# wx application (headless tests that need queued events, timers or log targets); MAIN gui
# links the one that starts a wx application with windows; MAIN none expects the sources to
# bring their own main(). WINDOW_MANAGER runs
# the window tests under a window manager (openbox) on their display; SCREEN gives them a
# display with a screen of that size instead of the usual 1920x1200 (what fits a small screen).
# COST, about how many seconds a suite of the program takes on two busy processors, makes ctest
# start its suites before the others: a long suite started last would hold the whole run up
# alone (ctest knows the times only from a run before, which a fresh clone lacks).
# STEADY names the suites that measure time as a user sees it (how long the window stood still,
# how soon a program ends): they need processors that other tests do not crowd. ALONE names
# those among them that load the processors themselves (a flood of reports, how fast a reader
# keeps up with it): they need the processors wholly, without even a build at the lowest
# priority beside them. Both are listed in steady-suites.txt in the build folder (one regular
# expression), the ALONE ones in alone-suites.txt too; scripts/build-and-test.sh runs the
# others after the ordinary tests, beside nothing but the sanitizer builds in the scheduler's
# idle class, and the ALONE ones last, when nothing else runs.
function(vn2_add_gtest name)
  if(VN2_FUZZ)
    return()  # a fuzz build has only the fuzz targets
  endif()
  cmake_parse_arguments(T "WINDOW_MANAGER" "LABEL;MAIN;TIMEOUT;SCREEN;COST" "SOURCES;LIBS;STEADY;ALONE" ${ARGN})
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
  elseif(T_MAIN STREQUAL "console")
    target_link_libraries(${name} PRIVATE vn2_test_console_main)
  elseif(T_MAIN STREQUAL "gui")
    target_link_libraries(${name} PRIVATE vn2_test_gui_main)
  endif()
  set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
  file(MAKE_DIRECTORY "${home}")
  # Discovered tests take one label and one environment entry: the test mains derive the
  # XDG folders from HOME (see tests/support).
  list(GET T_LABEL 0 label)
  set(display "")
  if("gui" IN_LIST T_LABEL OR "e2e" IN_LIST T_LABEL)
    # One display per test process: simulated mouse and keys must not interleave, yet GUI
    # tests run side by side. ctest started with a list of X displays as its resources (see
    # scripts/build-and-test.sh) hands each process one of those; otherwise the launcher
    # starts an X server of the test's own.
    set(launcher ${PROJECT_SOURCE_DIR}/tests/support/own_display.sh)
    if(T_WINDOW_MANAGER)
      list(APPEND launcher --window-manager)
    endif()
    if(T_SCREEN)
      list(APPEND launcher --screen ${T_SCREEN})
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
    set(display RESOURCE_GROUPS displays:1)
  endif()
  set(cost "")
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  vn2_add_test_suites(${name} ${T_TIMEOUT} LABELS ${label} ENVIRONMENT "HOME=${home}" ${display} ${cost})
  foreach(suite IN LISTS T_STEADY T_ALONE)
    set_property(GLOBAL APPEND PROPERTY VN2_STEADY_SUITES "${name}\\.${suite}")
  endforeach()
  foreach(suite IN LISTS T_ALONE)
    set_property(GLOBAL APPEND PROPERTY VN2_ALONE_SUITES "${name}\\.${suite}")
  endforeach()
endfunction()

# vn2_add_test_suites(TARGET CASE_TIMEOUT PROPERTY VALUE ...): one CTest test per test suite of
# the GoogleTest program TARGET, named TARGET.SUITE and listed when ctest starts (after a build
# changed the program; cmake/Vn2TestSuites.cmake), each with the given properties and
# CASE_TIMEOUT seconds per test.
function(vn2_add_test_suites target case_timeout)
  get_property(executor TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(script "${PROJECT_SOURCE_DIR}/cmake/Vn2TestSuites.cmake")
  string(CONCAT include_content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${base}_tests.cmake\" OR\n"
    "     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"${script}\" OR\n"
    "     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(TEST_EXECUTOR [==[${executor}]==])\n"
    "    set(TEST_PROPERTIES [==[${ARGN}]==])\n"
    "    set(TEST_PREFIX [==[${target}.]==])\n"
    "    set(CASE_TIMEOUT ${case_timeout})\n"
    "    set(CTEST_FILE [==[${base}_tests.cmake]==])\n"
    "    include([==[${script}]==])\n"
    "  endif()\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${include_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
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
    # The replay test is compiled once (tests/fuzz); each program names its corpus folder in
    # a file of its own.
    set(corpus_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus.cpp)
    file(CONFIGURE OUTPUT ${corpus_source} CONTENT
      "extern const char* const kFuzzCorpus;\nconst char* const kFuzzCorpus = \"${F_CORPUS}\";\n")
    add_executable(${name}_replay ${F_SOURCES} ${corpus_source})
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} vn2_test_replay_main GTest::gtest_main GTest::gtest)
    # A replay is one small parser and its input: loading the tests' precompiled headers
    # would take longer than it compiles (vn2_share_test_headers).
    set_target_properties(${name}_replay PROPERTIES VN2_OWN_HEADERS ON)
    # Named after the target, so each corpus is its own test; one label, as with every
    # discovered test (a second list entry would be read as a property name).
    gtest_discover_tests(${name}_replay
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${name}."
      PROPERTIES LABELS unit TIMEOUT 300)
  endif()
endfunction()

# vn2_add_library(NAME ALIAS alias SOURCES ... PUBLIC_LIBS ... [HEADER_DIRS dir...])
# A static library of the given sources (an interface library while it has none).
#
# A library shows its users only its own folder (HEADER_DIRS, by default the folder of the
# CMakeLists.txt that adds it), still included by its path from the project root
# ("app/widgets/YButton.h"): each library gets an include folder of its own in the build tree
# that holds a link to each of its folders and nothing else. A file that includes a header of a
# library its target does not link therefore fails to compile.
function(vn2_add_library name)
  cmake_parse_arguments(L "" "ALIAS" "SOURCES;PUBLIC_LIBS;HEADER_DIRS" ${ARGN})
  if(NOT L_HEADER_DIRS)
    set(L_HEADER_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(dir IN LISTS L_HEADER_DIRS)
    get_filename_component(dir ${dir} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(rel MATCHES "^\\.\\." OR rel STREQUAL "")
      message(FATAL_ERROR "${name}: header folder ${dir} is not inside the project")
    endif()
    get_filename_component(parent ${include_root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${dir} ${include_root}/${rel} SYMBOLIC)
  endforeach()
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${L_PUBLIC_LIBS})
  endif()
  if(L_ALIAS)
    add_library(${L_ALIAS} ALIAS ${name})
  endif()
endfunction()

# vn2_header_donor(NAME LIBS ... HEADERS ...): an object library that only builds HEADERS into a
# precompiled header, with the compile definitions LIBS bring; targets with the same definitions
# take it with target_precompile_headers(... REUSE_FROM NAME).
function(vn2_header_donor name)
  cmake_parse_arguments(D "" "" "LIBS;HEADERS" ${ARGN})
  set(donor_source ${PROJECT_BINARY_DIR}/vn2_header_donor.cpp)
  file(CONFIGURE OUTPUT ${donor_source} CONTENT "// The translation unit of a precompiled header.\n")
  add_library(${name} OBJECT ${donor_source})
  target_link_libraries(${name} PRIVATE ${D_LIBS})
  target_precompile_headers(${name} PRIVATE ${D_HEADERS})
endfunction()

# vn2_share_test_headers(DIR): the test programs and their support code under DIR read the
# system headers nearly all of them include (GoogleTest, the standard library, Boost.Asio and,
# for those that link wxWidgets, the framework's window headers) from one precompiled header
# instead of parsing them each time: that parse was about a third of compiling a test. Two
# donor targets build the headers, one with the windows' compile definitions and one without;
# each target that links GoogleTest takes the donor whose definitions it shares. A target that
# links no GoogleTest takes none, nor one marked VN2_OWN_HEADERS (a small file loads the
# header more slowly than it parses what it includes). Not for the fuzzers, whose coverage
# instrumentation the headers would not carry.
function(vn2_share_test_headers dir)
  if(VN2_FUZZ)
    return()
  endif()
  set(common
    <gtest/gtest.h>
    <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <map> <memory> <mutex>
    <optional> <set> <sstream> <string> <thread> <vector>
    <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp>)
  vn2_header_donor(vn2_test_headers LIBS GTest::gtest Threads::Threads HEADERS ${common})
  vn2_header_donor(vn2_test_window_headers LIBS GTest::gtest Threads::Threads vn2::wxgui HEADERS ${common}
    <wx/app.h> <wx/checkbox.h> <wx/checklst.h> <wx/combobox.h> <wx/dialog.h> <wx/event.h>
    <wx/frame.h> <wx/log.h> <wx/menu.h> <wx/msgdlg.h> <wx/sizer.h> <wx/testing.h>
    <wx/textctrl.h> <wx/timer.h> <wx/uiaction.h> <wx/window.h>)

  vn2_targets_under(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    get_target_property(own ${target} VN2_OWN_HEADERS)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR excluded OR own
       OR target MATCHES "^vn2_test_(window_)?headers$")
      continue()
    endif()
    set(linked "")
    vn2_link_closure(${target} linked)
    if(NOT "GTest::gtest" IN_LIST linked)
      continue()
    endif()
    if("vn2_wx_base" IN_LIST linked OR "vn2_wx_gui" IN_LIST linked)
      target_precompile_headers(${target} REUSE_FROM vn2_test_window_headers)
    else()
      target_precompile_headers(${target} REUSE_FROM vn2_test_headers)
    endif()
  endforeach()
endfunction()

# vn2_targets_under(DIR OUT): the targets DIR and its subfolders define.
function(vn2_targets_under dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vn2_targets_under(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vn2_share_window_library_headers(DIR): the window libraries and programs under DIR (those
# that link both wxWidgets' window library and Boost.JSON, and so share one set of compile
# definitions) read the standard and framework headers nearly all of them include from one
# precompiled header: each of them is a single batch, and parsing those headers was a third to
# half of compiling one. A target with other definitions takes none (a precompiled header is
# refused where a macro differs). Not for the fuzzers, whose coverage instrumentation the
# headers would not carry.
function(vn2_share_window_library_headers dir)
  if(VN2_FUZZ)
    return()
  endif()
  vn2_header_donor(vn2_window_library_headers LIBS vn2::wxgui Boost::json Threads::Threads HEADERS
    <algorithm> <array> <atomic> <chrono> <cstdint> <deque> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <thread> <vector>
    <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp>
    <wx/app.h> <wx/bitmap.h> <wx/button.h> <wx/checkbox.h> <wx/checklst.h> <wx/combobox.h>
    <wx/dcbuffer.h> <wx/dialog.h> <wx/event.h> <wx/frame.h> <wx/graphics.h> <wx/listbox.h>
    <wx/log.h> <wx/menu.h> <wx/msgdlg.h> <wx/sizer.h> <wx/stattext.h> <wx/string.h>
    <wx/textctrl.h> <wx/timer.h> <wx/utils.h> <wx/window.h>)

  vn2_targets_under(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      continue()
    endif()
    set(linked "")
    vn2_link_closure(${target} linked)
    if("vn2_wx_gui" IN_LIST linked AND "Boost::json" IN_LIST linked AND NOT "GTest::gtest" IN_LIST linked)
      target_precompile_headers(${target} REUSE_FROM vn2_window_library_headers)
    endif()
  endforeach()
endfunction()

# vn2_link_closure(TARGET OUT): every target TARGET links, directly or through others, aliases
# resolved (OUT is appended to; it also stops the walk at targets already seen).
function(vn2_link_closure target out)
  set(seen ${${out}})
  get_target_property(type ${target} TYPE)
  set(libs "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND libs ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND libs ${interface})
  endif()
  foreach(lib IN LISTS libs)
    # Generator expressions name what a configuration links (the link-only wrapper of a
    # private dependency of a static library among them): look inside the simple ones.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(real ${lib} ALIASED_TARGET)
    if(real)
      list(APPEND seen ${lib})  # the alias's own name too: callers ask for GTest::gtest
      set(lib ${real})
    endif()
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    vn2_link_closure(${lib} seen)
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
