# SPDX-License-Identifier: MIT
# Finds xxHash (Debian: libxxhash-dev), which ships no CMake package config, and gives it as the
# imported target xxHash::xxhash. Where the target has the header but not the library (Debian ships
# no Windows build of it), the target compiles the hash into whatever links it, through the
# header's inline mode.
find_path(XXHASH_INCLUDE_DIR xxhash.h DOC "Folder of xxhash.h")
find_library(XXHASH_LIBRARY NAMES xxhash DOC "The xxHash library, if the target has one")

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(xxHash REQUIRED_VARS XXHASH_INCLUDE_DIR)

if(xxHash_FOUND AND NOT TARGET xxHash::xxhash)
    if(XXHASH_LIBRARY)
        add_library(xxHash::xxhash UNKNOWN IMPORTED)
        set_target_properties(xxHash::xxhash PROPERTIES IMPORTED_LOCATION ${XXHASH_LIBRARY})
    else()
        add_library(xxHash::xxhash INTERFACE IMPORTED)
        set_target_properties(xxHash::xxhash PROPERTIES
            INTERFACE_COMPILE_DEFINITIONS XXH_INLINE_ALL)
    endif()
    set_target_properties(xxHash::xxhash PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${XXHASH_INCLUDE_DIR})
endif()
