# SPDX-License-Identifier: MIT
# Run by CPack once it has installed what it packages (CPACK_PRE_BUILD_SCRIPTS): for the Debian
# packages it removes the run path of every ELF file, since their libraries lie in the loader's
# own folders, where Debian's policy wants no run path; the .tar.gz keeps the libraries' $ORIGIN
# and the demo's, so that its tree works wherever it is unpacked.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES FALSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        file(RPATH_REMOVE FILE "${file}")
    endif()
endforeach()
