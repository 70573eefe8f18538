# SPDX-License-Identifier: MIT
# The fixture around the tests' temporary directory (cmake/TestTemporaryDirectory.cmake).
#   cmake -DACTION=prepare|check -DDIR=<directory> -DTAG=<tag> -P TemporaryFiles.cmake
# prepare: DIR exists and is empty, and the file DIR.start marks when the run began.
# check:   fails if DIR holds anything, naming it, or if the system's temporary directory ($TMPDIR,
#          else /tmp) holds a file of Qt's (qipc_*) with TAG in its name newer than DIR.start,
#          one of this run's keys; other new files of Qt's there, another program's, are named
#          only. Then empties DIR.
get_filename_component(DIR "${DIR}" ABSOLUTE)
if(ACTION STREQUAL "prepare")
    file(REMOVE_RECURSE "${DIR}")
    file(MAKE_DIRECTORY "${DIR}")
    file(TOUCH "${DIR}.start")
    return()
endif()
if(NOT ACTION STREQUAL "check")
    message(FATAL_ERROR "ACTION must be prepare or check, not '${ACTION}'")
endif()

file(GLOB left RELATIVE "${DIR}" LIST_DIRECTORIES true "${DIR}/*" "${DIR}/.*")
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

set(system "$ENV{TMPDIR}")
if(system STREQUAL "")
    set(system /tmp)
endif()
# -ignore_readdir_race: another program's file that goes while find looks at it is no error.
execute_process(
    COMMAND find "${system}" -maxdepth 1 -ignore_readdir_race -name "qipc_*" -newer "${DIR}.start"
            -printf "%f\n"
    OUTPUT_VARIABLE made
    RESULT_VARIABLE status)
string(REPLACE "\n" ";" made "${made}")
set(escaped ${made})
list(FILTER escaped INCLUDE REGEX "${TAG}")
set(others ${made})
list(FILTER others EXCLUDE REGEX "${TAG}")

set(failures "")
if(left)
    list(JOIN left "\n  " names)
    string(APPEND failures "left in the tests' temporary directory ${DIR}:\n  ${names}\n")
endif()
if(NOT status EQUAL 0)
    string(APPEND failures "cannot list ${system}\n")
elseif(escaped)
    list(JOIN escaped "\n  " names)
    string(APPEND failures "made in ${system} by this run's tests, which escaped TMPDIR:\n  ${names}\n")
endif()
if(others)
    list(JOIN others "\n  " names)
    message(STATUS "made in ${system} while the tests ran, by other programs:\n  ${names}")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
