# Runs COMMAND with the list ARGS and passes when it exits with EXIT and its output matches the
# regular expression EXPECT.
execute_process(COMMAND "${COMMAND}" ${ARGS} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
message("${output}${error}")
if(NOT result STREQUAL "${EXIT}")
    message(FATAL_ERROR "exit status ${result}, expected ${EXIT}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "no line matching: ${EXPECT}")
endif()
