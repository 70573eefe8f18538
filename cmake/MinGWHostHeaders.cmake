# Header-only parts of Debian packages that the cross build takes from the build host, because
# Debian ships no Windows build of them. Each must come from a folder that holds nothing else:
# adding the host's /usr/include to the search path would put the host's C library in front of
# MinGW-w64's.
set(OVDS_HOST_HEADER_DIR ${PROJECT_BINARY_DIR}/host-headers)

# xxhash.h: libxxhash has no Windows library, so VexaDatabase compiles the hash in through the
# header's inline mode.
file(COPY /usr/include/xxhash.h DESTINATION ${OVDS_HOST_HEADER_DIR}/xxhash)
set(XXHASH_INCLUDE_DIR ${OVDS_HOST_HEADER_DIR}/xxhash CACHE PATH "Folder of xxhash.h")

# utf8cpp: its package config names /usr/include/utf8cpp, a folder of its own headers only.
set(utf8cpp_DIR /usr/lib/x86_64-linux-gnu/cmake/utf8cpp CACHE PATH "Folder of utf8cppConfig.cmake")

# CLI11 (the demo host's command line): its package config finds the headers relative to itself,
# so config and headers are copied together into a folder of their own.
set(OVDS_CLI11_PREFIX ${OVDS_HOST_HEADER_DIR}/cli11)
file(COPY /usr/include/CLI DESTINATION ${OVDS_CLI11_PREFIX}/include)
file(COPY /usr/share/cmake/CLI11 DESTINATION ${OVDS_CLI11_PREFIX}/share/cmake)
set(CLI11_DIR ${OVDS_CLI11_PREFIX}/share/cmake/CLI11 CACHE PATH "Folder of CLI11Config.cmake")
