cmake_minimum_required(VERSION 3.25)
# A program whose form has no description ends with the run-time error 217 and says why on
# standard error: started from a shell (as here), a Windows GUI program has one.
execute_process(COMMAND ${WINE} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 60)
string(REPLACE "\r\n" "\n" err "${err}")
if(NOT status EQUAL 217)
  message(FATAL_ERROR "exit status ${status}, expected 217; standard error:\n${err}")
endif()
if(NOT err MATCHES "Exception EResNotFound in module win_no_form: Resource TForm1 not found\\.\nRuntime error 217\n$")
  message(FATAL_ERROR "unexpected report on standard error:\n${err}")
endif()
