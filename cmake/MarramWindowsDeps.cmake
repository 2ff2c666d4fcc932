# The Windows build's third-party code. Header-only libraries come from the
# Debian packages, but only their own folders are put on the include path
# (never /usr/include as a whole, whose glibc headers would shadow MinGW's);
# GoogleTest is built from Debian's sources.
set(MARRAM_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${MARRAM_WINDOWS_INCLUDE})
foreach(folder IN ITEMS boost nlohmann fmt spdlog)
  file(CREATE_LINK /usr/include/${folder} ${MARRAM_WINDOWS_INCLUDE}/${folder} SYMBOLIC)
endforeach()

add_library(marram_third_party_headers INTERFACE)
target_include_directories(marram_third_party_headers SYSTEM INTERFACE ${MARRAM_WINDOWS_INCLUDE})

add_library(Boost::headers ALIAS marram_third_party_headers)

add_library(marram_fmt INTERFACE)
target_compile_definitions(marram_fmt INTERFACE FMT_HEADER_ONLY)
target_link_libraries(marram_fmt INTERFACE marram_third_party_headers)
add_library(fmt::fmt ALIAS marram_fmt)

add_library(marram_spdlog INTERFACE)
target_compile_definitions(marram_spdlog INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
target_link_libraries(marram_spdlog INTERFACE marram_fmt)
add_library(spdlog::spdlog ALIAS marram_spdlog)
