# scdoc reads the page source on stdin and writes the page on stdout; a page that does
# not build leaves no output file behind, so the next build tries again.
execute_process(COMMAND ${SCDOC}
    INPUT_FILE ${INPUT}
    OUTPUT_FILE ${OUTPUT}
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "scdoc could not build ${INPUT}: ${errors}")
endif()
