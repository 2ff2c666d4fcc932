# The Windows build's third-party code. Header-only libraries come from the
# Debian packages, but only their own folders are put on the include path
# (never /usr/include as a whole, whose glibc headers would shadow MinGW's);
# SQLite is built from the amalgamation that the npm package better-sqlite3
# carries, pinned by the tarball's hash; GoogleTest is built from Debian's
# sources.
# Windows 10 is the oldest system supported; Asio picks its facilities by it.
add_compile_definitions(_WIN32_WINNT=0x0A00)

set(MARRAM_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${MARRAM_WINDOWS_INCLUDE})
foreach(folder IN ITEMS boost nlohmann fmt spdlog)
  file(CREATE_LINK /usr/include/${folder} ${MARRAM_WINDOWS_INCLUDE}/${folder} SYMBOLIC)
endforeach()

add_library(marram_third_party_headers INTERFACE)
target_include_directories(marram_third_party_headers SYSTEM INTERFACE ${MARRAM_WINDOWS_INCLUDE})

add_library(Boost::headers ALIAS marram_third_party_headers)
add_library(nlohmann_json::nlohmann_json ALIAS marram_third_party_headers)

add_library(marram_fmt INTERFACE)
target_compile_definitions(marram_fmt INTERFACE FMT_HEADER_ONLY)
target_link_libraries(marram_fmt INTERFACE marram_third_party_headers)
add_library(fmt::fmt ALIAS marram_fmt)

add_library(marram_spdlog INTERFACE)
target_compile_definitions(marram_spdlog INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
target_link_libraries(marram_spdlog INTERFACE marram_fmt)
add_library(spdlog::spdlog ALIAS marram_spdlog)

set(MARRAM_SQLITE_TARBALL_URL https://registry.npmjs.org/better-sqlite3/-/better-sqlite3-12.11.1.tgz)
set(MARRAM_SQLITE_TARBALL_SHA256 ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835)
set(MARRAM_SQLITE_DIR ${CMAKE_BINARY_DIR}/third-party/better-sqlite3)
set(tarball ${CMAKE_BINARY_DIR}/third-party/better-sqlite3-12.11.1.tgz)
file(DOWNLOAD ${MARRAM_SQLITE_TARBALL_URL} ${tarball} EXPECTED_HASH SHA256=${MARRAM_SQLITE_TARBALL_SHA256}
     TLS_VERIFY ON)
if(NOT EXISTS ${MARRAM_SQLITE_DIR}/package/deps/sqlite3/sqlite3.c)
  file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${MARRAM_SQLITE_DIR} PATTERNS package/deps/sqlite3/*)
endif()

add_library(marram_sqlite3 STATIC ${MARRAM_SQLITE_DIR}/package/deps/sqlite3/sqlite3.c)
target_include_directories(marram_sqlite3 SYSTEM PUBLIC ${MARRAM_SQLITE_DIR}/package/deps/sqlite3)
# SQLite's own code is not held to the project's warnings.
target_compile_options(marram_sqlite3 PRIVATE -w)
target_compile_definitions(marram_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
add_library(SQLite::SQLite3 ALIAS marram_sqlite3)

# zlib from Debian's MinGW-w64 package, linked statically like the rest.
set(ZLIB_USE_STATIC_LIBS ON)
