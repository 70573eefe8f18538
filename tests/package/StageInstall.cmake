# SPDX-License-Identifier: MIT
# Installs the build tree BUILD_DIR afresh into PREFIX (all of it, or the component COMPONENT
# alone), then fails unless each path of PRESENT (relative to PREFIX) is there and not empty, no
# path of ABSENT is there, and every line of each file of CRLF ends in CR LF; with EMPTY, unless
# nothing was installed at all.
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DCOMPONENT=name] [-DPRESENT=a;b] [-DABSENT=c;d]
#         [-DCRLF=e;f] [-DEMPTY=ON] -P StageInstall.cmake
# The install keeps each file's time stamp, so a host built against the prefix before rebuilds
# only what changed.
file(REMOVE_RECURSE "${PREFIX}")
set(component "")
if(COMPONENT)
    set(component --component ${COMPONENT})
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" ${component}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR
        "cmake --install ${BUILD_DIR} --prefix ${PREFIX} ${COMPONENT} failed:\n${out}")
endif()

set(failures "")
foreach(path IN LISTS PRESENT)
    if(NOT EXISTS "${PREFIX}/${path}")
        string(APPEND failures "  missing: ${path}\n")
    elseif(NOT IS_DIRECTORY "${PREFIX}/${path}")
        file(SIZE "${PREFIX}/${path}" size)
        if(size EQUAL 0)
            string(APPEND failures "  empty: ${path}\n")
        endif()
    endif()
endforeach()
foreach(path IN LISTS ABSENT)
    if(EXISTS "${PREFIX}/${path}")
        string(APPEND failures "  there, but should not be: ${path}\n")
    endif()
endforeach()
# Read as bytes in hexadecimal, one pair and a space each (file(READ) would give CR LF as LF): an
# LF ("0a") that does not follow a CR ("0d") ends a line in LF alone.
foreach(path IN LISTS CRLF)
    if(EXISTS "${PREFIX}/${path}")
        file(READ "${PREFIX}/${path}" bytes HEX)
        string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
        if(NOT bytes MATCHES "0d 0a " OR bytes MATCHES "(^|([0-9a-f][0-9a-ce-f]|[1-9a-f]d) )0a ")
            string(APPEND failures "  a line not ended in CR LF: ${path}\n")
        endif()
    endif()
endforeach()
if(EMPTY)
    file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
    foreach(path IN LISTS installed)
        string(APPEND failures "  installed, but nothing should be: ${path}\n")
    endforeach()
endif()
if(failures)
    message(FATAL_ERROR "the install of ${BUILD_DIR} into ${PREFIX} ${COMPONENT}:\n${failures}")
endif()
