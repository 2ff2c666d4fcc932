# libFuzzer build: clang with coverage instrumentation on every library, the
# fuzzer runtime linked only into the fuzz targets.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MARRAM_FUZZ needs clang (configure with CXX=clang++-16)")
endif()
add_compile_options(-include ${CMAKE_CURRENT_LIST_DIR}/clang_expected.h
                    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)

# marram_fuzz_target(<name> SOURCES ... DEPS ...)
function(marram_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MARRAM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
