# Runs COMMAND (a ;-list) and fails unless it exits with EXIT_CODE and, if OUTPUT_MATCH is
# given, its standard output and error together match that regular expression.
#   cmake -DCOMMAND=... -DEXIT_CODE=n [-DOUTPUT_MATCH=regex] -P ExpectExit.cmake
execute_process(COMMAND ${COMMAND}
    RESULT_VARIABLE code
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out
    TIMEOUT 60)
if(NOT code STREQUAL EXIT_CODE)
    message(FATAL_ERROR "exit status ${code}, expected ${EXIT_CODE}; output:\n${out}")
endif()
if(DEFINED OUTPUT_MATCH AND NOT out MATCHES "${OUTPUT_MATCH}")
    message(FATAL_ERROR "output does not match '${OUTPUT_MATCH}':\n${out}")
endif()
