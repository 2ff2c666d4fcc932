# GoogleTest and GoogleMock for the Windows build, built from Debian's
# sources; they declare the GTest:: targets themselves.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
