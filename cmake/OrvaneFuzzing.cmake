# orvane_fuzz_target(NAME <name> [TSAN] SOURCES <sources...> [LIBS <libs...>])
#
# One fuzz target: a source that defines LLVMFuzzerTestOneInput and
# orvane_fuzz_seeds (fuzz/fuzz_target.h).
# - Ordinary build: fuzz_replay_<name> (test-bin) with the replay driver, and
#   a ctest test of the same name, label "fuzz", that replays the target's
#   seeds and every kept finding in fuzz/regressions/<name>/.
# - Fuzzing build (ORVANE_FUZZ=ON, clang, `make fuzz`): fuzz-<name>, linked
#   with libFuzzer, and fuzz-replay-<name>, which writes the seed corpus
#   (both in fuzz-bin/).
# Dictionary: fuzz/dicts/<name>.dict when it exists. TSAN: the replay test
# gets the label tsan (the target's code runs threads of its own).
set(ORVANE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/../fuzz)

# The replay driver, compiled once for every target of the build.
function(orvane_fuzz_replay_main)
  if(NOT TARGET orvane_fuzz_replay_main)
    get_filename_component(fuzz_dir ${ORVANE_FUZZ_DIR} ABSOLUTE)
    add_library(orvane_fuzz_replay_main OBJECT ${fuzz_dir}/replay_main.cpp)
  endif()
endfunction()

function(orvane_fuzz_target)
  cmake_parse_arguments(F "TSAN" "NAME" "SOURCES;LIBS" ${ARGN})
  get_filename_component(fuzz_dir ${ORVANE_FUZZ_DIR} ABSOLUTE)
  orvane_fuzz_replay_main()
  if(ORVANE_FUZZ)
    set(bin ${PROJECT_BINARY_DIR}/fuzz-bin)
    # The target's sources are compiled once for both programs.
    add_library(fuzz-objects-${F_NAME} OBJECT ${F_SOURCES})
    target_link_libraries(fuzz-objects-${F_NAME} PRIVATE ${F_LIBS})
    add_executable(fuzz-${F_NAME} $<TARGET_OBJECTS:fuzz-objects-${F_NAME}>)
    target_link_libraries(fuzz-${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(fuzz-${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_executable(fuzz-replay-${F_NAME} $<TARGET_OBJECTS:fuzz-objects-${F_NAME}>
                   $<TARGET_OBJECTS:orvane_fuzz_replay_main>)
    target_link_libraries(fuzz-replay-${F_NAME} PRIVATE ${F_LIBS})
    set_target_properties(fuzz-${F_NAME} fuzz-replay-${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bin})
    add_dependencies(fuzz-targets fuzz-${F_NAME} fuzz-replay-${F_NAME})
  else()
    set(exe fuzz_replay_${F_NAME})
    add_executable(${exe} ${F_SOURCES} $<TARGET_OBJECTS:orvane_fuzz_replay_main>)
    target_link_libraries(${exe} PRIVATE ${F_LIBS})
    orvane_test_program(${exe})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVANE_TEST_BIN_DIR})
    add_test(NAME ${exe} COMMAND ${exe} --seeds ${fuzz_dir}/regressions/${F_NAME})
    set_tests_properties(${exe} PROPERTIES LABELS fuzz TIMEOUT 600)
    orvane_test_environment(${exe})
    if(F_TSAN)
      orvane_tsan_suite(${exe})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZ_TARGETS ${F_NAME})
endfunction()

# Writes <build>/fuzz/targets.txt, one registered target a line.
function(orvane_fuzz_write_target_list)
  get_property(names GLOBAL PROPERTY ORVANE_FUZZ_TARGETS)
  list(SORT names)
  string(REPLACE ";" "\n" text "${names}")
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/targets.txt "${text}\n")
endfunction()

if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVANE_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Every library is instrumented for coverage; only the targets link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzz-targets)
endif()
