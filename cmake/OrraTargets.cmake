# Shared helpers for the project's targets.

set(ORRA_WARNINGS -Wall -Wextra -Werror)

macro(orra_setup_sanitizers)
  if(ORRA_SANITIZE)
    string(REPLACE "," ";" _orra_san_list "${ORRA_SANITIZE}")
    foreach(_san IN LISTS _orra_san_list)
      if(NOT _san MATCHES "^(address|undefined|thread)$")
        message(FATAL_ERROR "ORRA_SANITIZE: unknown sanitizer '${_san}'")
      endif()
    endforeach()
    add_compile_options(-fsanitize=${ORRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${ORRA_SANITIZE})
  endif()
  if(ORRA_FUZZ)
    # Coverage feedback comes from the parsers themselves, not only the fuzz entry points.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endmacro()

# orra_add_subdirectories(<folder>...): adds each folder below the current one, in the order
# given, that has a CMakeLists.txt and is not named in ORRA_SKIP (as a path from the top of the
# tree: "host", "src/ui", "tests/capture"). A macro, so the folders are added to the caller's
# directory as add_subdirectory would add them.
macro(orra_add_subdirectories)
  file(RELATIVE_PATH _orra_subdir_base ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_orra_subdir IN ITEMS ${ARGN})
    if(_orra_subdir_base)
      set(_orra_subdir_path ${_orra_subdir_base}/${_orra_subdir})
    else()
      set(_orra_subdir_path ${_orra_subdir})
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_orra_subdir}/CMakeLists.txt
       AND NOT _orra_subdir_path IN_LIST ORRA_SKIP)
      add_subdirectory(${_orra_subdir})
    endif()
  endforeach()
endmacro()

# Our own code builds warning-free; third-party headers come in as SYSTEM includes.
function(orra_warnings target)
  target_compile_options(${target} PRIVATE ${ORRA_WARNINGS})
endfunction()

# Where tests keep their settings, profiles and data: never the user's.
set(ORRA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(ORRA_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "XDG_CONFIG_HOME=${ORRA_TEST_HOME}/config"
  "XDG_DATA_HOME=${ORRA_TEST_HOME}/data"
  "HOME=${ORRA_TEST_HOME}"
  "LUMIS_ORRA_DATA_DIR=${ORRA_TEST_HOME}/data"
  "LUMIS_ORRA_INSTALL_DIR=${ORRA_TEST_HOME}/install"
  "LUMIS_ORRA_TAKES_DIR=${ORRA_TEST_HOME}/takes"
  "LUMIS_ORRA_SHM_NAME=/orra_test_share"
  "ORRA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "ORRA_BINARY_DIR=${CMAKE_BINARY_DIR}")
if(ORRA_SANITIZE MATCHES "address")
  # Libraries' own allocations kept until exit (cmake/lsan.supp names them, with why); none are ours.
  list(APPEND ORRA_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
  # The host window on X11 (the screenshot test) draws without OpenGL, but Qt's GLX integration
  # would load Mesa for it anyway. Mesa's driver keeps 128 bytes from a one-time set-up and is
  # unloaded before the leak check, so the report has no module to suppress it by; Qt's plain X11
  # visuals keep Mesa out of the process instead.
  list(APPEND ORRA_TEST_ENV "QT_XCB_GL_INTEGRATION=none")
endif()
if(ORRA_SANITIZE MATCHES "thread")
  # A race fails its test; the suppressions file lists only third-party code, each with why.
  list(APPEND ORRA_TEST_ENV
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
endif()

# orra_add_test(<area> SOURCES ... LIBS ...): one GoogleTest executable per area,
# build/bin/tests_<area>, each test registered with CTest.
function(orra_add_test area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target tests_${area})
  add_executable(${target} ${ARG_SOURCES})
  orra_warnings(${target})
  # Helpers shared by several test areas live in tests/common (headers) and tests/support
  # (orra_test_support).
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} orra_test_support
    GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  file(MAKE_DIRECTORY ${ORRA_TEST_HOME})
  # Discovery runs the program too (--gtest_list_tests, when CTest starts), and it must see what
  # the tests see: under AddressSanitizer a program built with Qt exits non-zero without the leak
  # suppressions, and the area's tests would then be skipped. The command that discovery and
  # every discovered test go through sets the test environment first.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env ${ORRA_TEST_ENV})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${area}."
    PROPERTIES TIMEOUT 120 LABELS ${area})
  # gtest_discover_tests hands only the first entry of a list-valued ENVIRONMENT to the discovered
  # tests (CMake 3.25), so the whole test environment is applied once discovery has run.
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_env.cmake)
  file(CONFIGURE OUTPUT ${env_file}
    CONTENT "set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"@ORRA_TEST_ENV@\")\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()

# orra_add_benchmark(<name> SOURCES ... LIBS ...): build/bin/bench_<name>. CTest runs each once
# with a tiny minimum time so that benchmarks keep building and running; figures come from
# running them by hand.
function(orra_add_benchmark name)
  if(NOT ORRA_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target bench_${name})
  add_executable(${target} ${ARG_SOURCES})
  orra_warnings(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  add_test(NAME bench.${name}.smoke COMMAND ${target} --benchmark_min_time=0.001)
  set_tests_properties(bench.${name}.smoke PROPERTIES ENVIRONMENT "${ORRA_TEST_ENV}" LABELS bench TIMEOUT 300)
endfunction()

# orra_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS dir): build/bin/fuzz_<name>.
# With ORRA_FUZZ (clang) it is a libFuzzer binary and CTest fuzzes the seed corpus for a few
# seconds. Without it, a small driver replays every corpus file through the same entry point,
# so the targets keep building and the seeds keep passing under any compiler.
function(orra_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  if(ORRA_FUZZ)
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # New inputs go to a folder in the build tree; the seeds in the source tree stay as they are.
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
    file(MAKE_DIRECTORY ${work})
    set(test_name fuzz.${name})
    add_test(NAME ${test_name} COMMAND ${target} -max_total_time=5 -timeout=10 ${work} ${ARG_CORPUS})
    # scripts/fuzz runs what this list names (see fuzz/CMakeLists.txt).
    set_property(GLOBAL APPEND PROPERTY ORRA_FUZZ_TARGET_LIST "${name}\t${ARG_CORPUS}")
  else()
    add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    set(test_name fuzz.${name}.replay)
    add_test(NAME ${test_name} COMMAND ${target} ${ARG_CORPUS})
  endif()
  orra_warnings(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  add_dependencies(orra_fuzzers ${target})
  set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${ORRA_TEST_ENV}" LABELS fuzz TIMEOUT 120)
endfunction()
