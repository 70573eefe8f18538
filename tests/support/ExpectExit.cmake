# SPDX-License-Identifier: MIT
# Runs COMMAND (a ;-list) and fails unless it exits with EXIT_CODE and, if OUTPUT_MATCH is
# given, its standard output and error together match that regular expression, and, if
# ERROR_MATCH is given, its standard error alone matches that one. With TMPDIR, the
# command runs with that temporary directory, made afresh and removed afterwards, and fails if it
# left a segment's key file there (the library's lock files, "*.lock" and "*.lock.<uid>", stay
# by design).
#   cmake -DCOMMAND=... -DEXIT_CODE=n [-DOUTPUT_MATCH=regex] [-DERROR_MATCH=regex] [-DTMPDIR=dir]
#         -P ExpectExit.cmake
if(DEFINED TMPDIR)
    file(REMOVE_RECURSE "${TMPDIR}")
    file(MAKE_DIRECTORY "${TMPDIR}")
    set(ENV{TMPDIR} "${TMPDIR}")
endif()
# Standard error is kept apart only when it is matched alone: otherwise the output shows the
# lines in the order they came.
if(DEFINED ERROR_MATCH)
    execute_process(COMMAND ${COMMAND}
        RESULT_VARIABLE code
        OUTPUT_VARIABLE standard_output
        ERROR_VARIABLE err
        TIMEOUT 60)
    set(out "${standard_output}${err}")
else()
    execute_process(COMMAND ${COMMAND}
        RESULT_VARIABLE code
        OUTPUT_VARIABLE out
        ERROR_VARIABLE out
        TIMEOUT 60)
endif()
if(DEFINED TMPDIR)
    file(GLOB left RELATIVE "${TMPDIR}" "${TMPDIR}/qipc_*")
    list(FILTER left EXCLUDE REGEX "\\.lock(\\.[0-9]+)?$")
    file(REMOVE_RECURSE "${TMPDIR}")
    if(left)
        message(FATAL_ERROR "left behind in TMPDIR: ${left}; output:\n${out}")
    endif()
endif()
if(NOT code STREQUAL EXIT_CODE)
    message(FATAL_ERROR "exit status ${code}, expected ${EXIT_CODE}; output:\n${out}")
endif()
if(DEFINED OUTPUT_MATCH AND NOT out MATCHES "${OUTPUT_MATCH}")
    message(FATAL_ERROR "output does not match '${OUTPUT_MATCH}':\n${out}")
endif()
if(DEFINED ERROR_MATCH AND NOT err MATCHES "${ERROR_MATCH}")
    message(FATAL_ERROR "standard error does not match '${ERROR_MATCH}':\n${err}\n"
                        "standard output:\n${standard_output}")
endif()
