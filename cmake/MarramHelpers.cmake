# Shared helpers for declaring the project's libraries and tests.

# Warnings are errors in the project's own code.
set(MARRAM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
if(MARRAM_SANITIZE)
  # GCC 12 under the sanitizers misreports std::regex internals (libstdc++) as maybe-uninitialized.
  list(APPEND MARRAM_WARNINGS -Wno-error=maybe-uninitialized)
endif()

# marram_library(<package> SOURCES ... [DEPS ...])
# Declares the library target marram_<package>, with src/ as its include root
# so that code includes "<package>/<file>.h".
function(marram_library pkg)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(marram_${pkg} STATIC ${ARG_SOURCES})
  target_include_directories(marram_${pkg} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(marram_${pkg} PRIVATE ${MARRAM_WARNINGS})
  target_link_libraries(marram_${pkg} PUBLIC ${ARG_DEPS})
endfunction()

# marram_test(<name> SOURCES ... [DEPS ...])
# Declares a GoogleTest executable and registers each of its tests with CTest.
function(marram_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MARRAM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} marram_test_support GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Every start of a program under Wine costs a second or more, so a
    # cross-built suite runs as one test (its output names the failing case).
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/unbuffered_output_windows.cc)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
    return()
  endif()
  set(environment)
  if(MARRAM_SANITIZE)
    # Also passed on to the programs that the tests start.
    set(environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${environment})
endfunction()
