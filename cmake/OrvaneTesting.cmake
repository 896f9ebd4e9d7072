# orvane_glob_tests(LABEL <label> DIR <dir> [LIBS <libs...>] [QT]
#                   [TSAN | TSAN_SUITES <names...>])
#
# Every <dir>/*_test.cpp becomes one GoogleTest executable named
# <label>_<file>, registered with ctest under the label. QT suites get the
# shared main that builds a QApplication on the offscreen platform.
#
# The suites that run threads are declared here, beside the suites: TSAN
# gives every suite of the folder the ctest label `tsan`, TSAN_SUITES the
# ones named (the file name without "_test.cpp"; a name with no file stops
# the configuration). `make tsan` runs the suites labelled `tsan` under
# ThreadSanitizer, and the target `tsan-suites` builds just them. The check
# tsan_labels fails when a suite that started a thread has no label: every
# test program links the thread census (tests/support/thread_census.cpp).
set(ORVANE_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/../sanitizers)
set(ORVANE_THREAD_CENSUS_DIR ${PROJECT_BINARY_DIR}/thread-census)
# Each test run starts from an empty census (every test that runs a test
# program requires this fixture), so the check reads only what this run saw.
add_test(NAME thread_census_reset COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVANE_THREAD_CENSUS_DIR})
set_tests_properties(thread_census_reset PROPERTIES LABELS base TIMEOUT 60 FIXTURES_SETUP thread_census)
add_library(orvane_thread_census OBJECT ${PROJECT_SOURCE_DIR}/tests/support/thread_census.cpp)
add_custom_target(tsan-suites)
# Everything the tests run (`make test` builds this, not the benchmarks and
# the developers' picture tools): every test program, with what each depends on.
add_custom_target(test-programs)

# orvane_tsan_suite(<test> [<target>]): the label `tsan` for a test declared
# by hand, and its program (default: the test's name) in `tsan-suites`.
function(orvane_tsan_suite test)
  set(target ${test})
  if(ARGC GREATER 1)
    set(target ${ARGV1})
  endif()
  set_property(TEST ${test} APPEND PROPERTY LABELS tsan)
  add_dependencies(tsan-suites ${target})
endfunction()

# orvane_test_program(<target>): a program that a test runs, declared by
# hand (the glob's suites are done by the glob): the thread census linked in,
# and built by test-programs.
function(orvane_test_program target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:orvane_thread_census>)
  # In the sanitizer builds a test program's own sources compile without
  # optimisation: the sanitizers check them all the same, and the test files,
  # most of what those builds compile, take less than half the time (a test
  # file of the decoding layer: 20 against 9 processor seconds). The code
  # under test, in the libraries, keeps -O1.
  if(ORVANE_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(test-programs ${target})
endfunction()

# Precompiled headers of the GoogleTest suites in the sanitizer builds:
# GoogleTest and the standard library for every suite, with the toolkit's
# common headers for the Qt suites. Each is compiled once, by a host program
# of its own with the suites' flags, and reused by every suite of its kind
# (orvane_test_pch(<target> [QT])). A suite whose flags the compiler finds
# different parses the headers as text (-Winvalid-pch says so).
set(ORVANE_TEST_PCH OFF)
if(ORVANE_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(ORVANE_TEST_PCH ON)
  set(orvane_pch_std <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstring> <filesystem>
      <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string> <thread> <vector>)
  # Not the test library's headers: they include more by the Qt modules a
  # suite links (QT_NETWORK_LIB ...), which differ from suite to suite.
  set(orvane_pch_qt <QApplication> <QComboBox> <QDialog> <QFile> <QImage> <QKeyEvent> <QLabel>
      <QLineEdit> <QMouseEvent> <QPainter> <QPushButton> <QString> <QTemporaryDir> <QThread>
      <QTimer> <QWidget>)
  foreach(kind plain qt)
    set(host orvane_test_pch_${kind})
    add_executable(${host} ${PROJECT_SOURCE_DIR}/tests/common/pch_host.cpp)
    set_target_properties(${host} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/pch-hosts)
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
    # Only what every suite of its kind has: a macro defined here and not
    # in a suite (or a code model that differs) makes the header unusable
    # there. Qt adds -fPIC to whatever links it: every suite and host take it.
    target_compile_options(${host} PRIVATE -O0 -fPIC)
    target_precompile_headers(${host} PRIVATE <gtest/gtest.h> ${orvane_pch_std})
  endforeach()
  target_link_libraries(orvane_test_pch_qt PRIVATE Qt5::Widgets)
  target_precompile_headers(orvane_test_pch_qt PRIVATE ${orvane_pch_qt})
endif()

function(orvane_test_pch target)
  if(ORVANE_TEST_PCH)
    target_compile_options(${target} PRIVATE -fPIC)
    if(ARGV1 STREQUAL "QT")
      target_precompile_headers(${target} REUSE_FROM orvane_test_pch_qt)
    else()
      target_precompile_headers(${target} REUSE_FROM orvane_test_pch_plain)
    endif()
  endif()
endfunction()

function(orvane_test_environment test)
  get_filename_component(supp ${ORVANE_SANITIZER_DIR} ABSOLUTE)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED thread_census ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=${supp}/asan.supp;LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0;ORVANE_THREAD_CENSUS=${ORVANE_THREAD_CENSUS_DIR};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${supp}/ubsan.supp;TSAN_OPTIONS=suppressions=${supp}/tsan.supp:ignore_noninstrumented_modules=1:second_deadlock_stack=1:history_size=4")
endfunction()

function(orvane_glob_tests)
  cmake_parse_arguments(T "QT;TSAN" "LABEL;DIR" "LIBS;TSAN_SUITES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  foreach(name IN LISTS T_TSAN_SUITES)
    if(NOT EXISTS ${T_DIR}/${name}_test.cpp)
      message(FATAL_ERROR "TSAN_SUITES names ${name}, but ${T_DIR}/${name}_test.cpp does not exist")
    endif()
  endforeach()
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${T_LABEL}_${name})
    add_executable(${exe} ${src})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVANE_TEST_BIN_DIR})
    target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
    orvane_test_program(${exe})
    if(T_QT)
      target_link_libraries(${exe} PRIVATE orvane_qt_test_main)
      orvane_test_pch(${exe} QT)
    else()
      target_link_libraries(${exe} PRIVATE GTest::gtest_main)
      orvane_test_pch(${exe})
    endif()
    target_compile_definitions(${exe} PRIVATE
      ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      ORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
    string(REGEX REPLACE "_test$" "" suite ${name})
    if(T_TSAN OR suite IN_LIST T_TSAN_SUITES)
      orvane_tsan_suite(${exe})
    endif()
    orvane_test_environment(${exe})
  endforeach()
endfunction()

# orvane_glob_library(<name> DIRS <dirs...> [LIBS <libs...>])
#
# A static library from every .cpp below the given folders (relative to the
# calling CMakeLists). Until a folder has sources it is an interface target,
# so the tree configures while a subsystem is still empty.
function(orvane_glob_library name)
  cmake_parse_arguments(L "" "" "DIRS;LIBS" ${ARGN})
  set(globs)
  foreach(d IN LISTS L_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
  endforeach()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${globs})
  # Leave out test folders below the component, judged on the path relative
  # to it so that a checkout under some ".../tests/..." folder still builds.
  set(sources)
  foreach(f IN LISTS found)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    if(NOT rel MATCHES "(^|/)tests/")
      list(APPEND sources ${f})
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()
