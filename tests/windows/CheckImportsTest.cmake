# The import check on programs whose imports are known: what it must accept and
# what it must reject, with the program and the DLL named.
cmake_minimum_required(VERSION 3.25)
set(cases
    "sample_delay_bcrypt|0|no wrong import in 1 programs"
    "sample_bcrypt|1|sample_bcrypt.exe: bcrypt.dll: a system DLL outside KnownDLLs, imported at start"
    "sample_foreign|1|sample_foreign.exe: korv_sample.dll: not a Windows DLL"
    "sample_delay_foreign|1|sample_delay_foreign.exe: korv_sample.dll: not a Windows DLL \\(delay import\\)"
)
set(failures 0)
foreach(case ${cases})
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 program)
    list(GET case 1 expected_status)
    list(GET case 2 expected_output)
    execute_process(COMMAND ${PYTHON} ${CHECK} --objdump ${OBJDUMP} ${SAMPLES}/${program}.exe
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status STREQUAL expected_status OR NOT output MATCHES "${expected_output}")
        message(SEND_ERROR "${program}: status ${status} (expected ${expected_status}), "
            "output:\n${output}\nexpected to match: ${expected_output}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures EQUAL 0)
    message(STATUS "every sample judged as expected")
endif()
