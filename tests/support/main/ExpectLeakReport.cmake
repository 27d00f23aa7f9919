# The leak probe's body passes, its leak is reported and fails the process,
# and the report comes before the exit handlers (the tests' entry point
# checks while the process is quiet, not at exit). -DPROBE=<program>
execute_process(COMMAND ${PROBE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "a leaking test program passed:\n${all}")
endif()
foreach(want "\\[  PASSED  \\] 1 test" "detected memory leaks" "32768 byte\\(s\\) leaked in 8 allocation")
  if(NOT all MATCHES "${want}")
    message(FATAL_ERROR "the probe's output lacks '${want}':\n${all}")
  endif()
endforeach()
if(all MATCHES "exit handlers ran")
  message(FATAL_ERROR "the leak check waited for the exit:\n${all}")
endif()
