# The prefix's curl as the Windows build needs it: TLS from Schannel alone, and
# no library from outside Windows compiled in (each would be a DLL to ship or a
# library to build).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND sh ${PREFIX}/bin/curl-config --ssl-backends
    OUTPUT_VARIABLE backends OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT backends STREQUAL "Schannel")
    message(SEND_ERROR "curl's TLS backends: '${backends}' (status ${status}), not Schannel alone")
endif()
execute_process(COMMAND sh ${PREFIX}/bin/curl-config --features
    OUTPUT_VARIABLE features RESULT_VARIABLE status)
string(REPLACE "\n" ";" features "${features}")
if(NOT status EQUAL 0 OR NOT "SSL" IN_LIST features)
    message(SEND_ERROR "curl's features: ${features} (status ${status}), without SSL")
endif()
foreach(outside libz brotli zstd IDN PSL HTTP2 HTTP3 libssh libssh2 GSS-API)
    if(outside IN_LIST features)
        message(SEND_ERROR "curl is built with ${outside}")
    endif()
endforeach()
