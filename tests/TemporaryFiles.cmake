# The fixture around the tests' temporary directory (cmake/TestTemporaryDirectory.cmake).
#   cmake -DACTION=prepare|check -DDIR=<directory> -P TemporaryFiles.cmake
# prepare: DIR exists and is empty, and the file DIR.start marks when the run began.
# check:   fails if DIR holds anything, naming it, or if the system's temporary directory ($TMPDIR,
#          else /tmp) holds a file of Qt's (qipc_*) newer than DIR.start; then empties DIR.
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
execute_process(
    COMMAND find "${system}" -maxdepth 1 -name "qipc_*" -newer "${DIR}.start" -printf "%f\n"
    OUTPUT_VARIABLE escaped
    RESULT_VARIABLE status)

set(failures "")
if(left)
    list(JOIN left "\n  " names)
    string(APPEND failures "left in the tests' temporary directory ${DIR}:\n  ${names}\n")
endif()
if(NOT status EQUAL 0)
    string(APPEND failures "cannot list ${system}\n")
elseif(NOT escaped STREQUAL "")
    string(REPLACE "\n" "\n  " names "${escaped}")
    string(APPEND failures "made in ${system} while the tests ran (a run of another checkout at "
                           "the same time makes them too):\n  ${names}\n")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
