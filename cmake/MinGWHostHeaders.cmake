# SPDX-License-Identifier: MIT
# Header-only parts of Debian packages that the cross build takes from the build host, because
# Debian ships no Windows build of them. Each must come from a folder that holds nothing else:
# adding the host's include folder to the search path would put the host's C library in front of
# MinGW-w64's. They are looked for on the host (NO_CMAKE_FIND_ROOT_PATH), under its prefixes.
set(OVDS_HOST_HEADER_DIR ${PROJECT_BINARY_DIR}/host-headers)

# The host's folders of package configs: Debian keeps those of libraries in lib/<multiarch
# tuple>/cmake and those of header-only packages in share/cmake.
set(OVDS_HOST_PACKAGE_DIRS)
foreach(prefix IN LISTS CMAKE_SYSTEM_PREFIX_PATH)
    file(GLOB multiarch_dirs LIST_DIRECTORIES true ${prefix}/lib/*/cmake)
    list(APPEND OVDS_HOST_PACKAGE_DIRS ${multiarch_dirs} ${prefix}/share/cmake)
endforeach()

# xxhash.h: libxxhash has no Windows library, so VexaDatabase compiles the hash in through the
# header's inline mode.
find_file(OVDS_HOST_XXHASH_HEADER xxhash.h NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${OVDS_HOST_XXHASH_HEADER} DESTINATION ${OVDS_HOST_HEADER_DIR}/xxhash)
set(XXHASH_INCLUDE_DIR ${OVDS_HOST_HEADER_DIR}/xxhash CACHE PATH "Folder of xxhash.h")

# utf8cpp: its package config names the host's include/utf8cpp, a folder of its own headers only.
find_path(utf8cpp_DIR utf8cppConfig.cmake
    PATHS ${OVDS_HOST_PACKAGE_DIRS} PATH_SUFFIXES utf8cpp
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED
    DOC "Folder of utf8cppConfig.cmake")

# CLI11 (the demo host's command line): its package config finds the headers relative to itself,
# so config and headers are copied together into a folder of their own.
find_path(OVDS_HOST_CLI11_INCLUDE_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(OVDS_HOST_CLI11_CONFIG_DIR CLI11Config.cmake
    PATHS ${OVDS_HOST_PACKAGE_DIRS} PATH_SUFFIXES CLI11
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(OVDS_CLI11_PREFIX ${OVDS_HOST_HEADER_DIR}/cli11)
file(COPY ${OVDS_HOST_CLI11_INCLUDE_DIR}/CLI DESTINATION ${OVDS_CLI11_PREFIX}/include)
file(COPY ${OVDS_HOST_CLI11_CONFIG_DIR} DESTINATION ${OVDS_CLI11_PREFIX}/share/cmake)
cmake_path(GET OVDS_HOST_CLI11_CONFIG_DIR FILENAME config_folder)
set(CLI11_DIR ${OVDS_CLI11_PREFIX}/share/cmake/${config_folder} CACHE PATH
    "Folder of CLI11Config.cmake")
