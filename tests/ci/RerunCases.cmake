# The CI's rerun of tests whose body passed but whose leak checker crashed
# at exit, tried on small ctest projects: such a test runs exactly once more
# and the log says so; a real failure beside it, a failing body with the same
# crash, or a crash alone runs nothing again and fails.
# -DRERUN=<the script> -DWORK=<scratch folder>
file(REMOVE_RECURSE ${WORK})

set(_pass "echo '[==========] 1 test ran.'; echo '[  PASSED  ] 1 test.'")
set(_crash "echo 'Tracer caught signal 11: addr=0x1390 pc=0x7f00 sp=0x7e00'; echo '==77==LeakSanitizer has encountered a fatal error.'")
# Fails on its first run with the given output, passes on the next; counts
# its runs in a file.
function(flaky_test name output)
  set(_count "${WORK}/${_case}/${name}.runs")
  string(APPEND _tests "add_test(NAME ${name} COMMAND sh -c \"echo x >> '${_count}'; if [ $(wc -l < '${_count}') -gt 1 ]; then ${_pass}; else ${output}; exit 1; fi\")\n")
  set(_tests "${_tests}" PARENT_SCOPE)
endfunction()

# Runs the case's project once, then the rerun; checks its exit and output
# and how often each test ran.
function(run_case expect_ok expect_text)
  set(_dir ${WORK}/${_case})
  file(WRITE ${_dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(${_case} NONE)\nenable_testing()\n${_tests}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${_dir} -B ${_dir}/build RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${_case}: the project did not configure")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${_dir}/build -j2 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${_case}: the first run should fail")
  endif()
  execute_process(COMMAND ${RERUN} ${_dir}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message(STATUS "${_case}:\n${out}")
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${_case}: the rerun should pass")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${_case}: a real failure passed")
  endif()
  if(NOT out MATCHES "${expect_text}")
    message(FATAL_ERROR "${_case}: the log does not say '${expect_text}'")
  endif()
  set(_runs_ok "${ARGN}")
  foreach(pair IN LISTS _runs_ok)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 want)
    file(STRINGS ${_dir}/${name}.runs lines)
    list(LENGTH lines got)
    if(NOT got EQUAL want)
      message(FATAL_ERROR "${_case}: ${name} ran ${got} times, not ${want}")
    endif()
  endforeach()
endfunction()

# The checker's crash after a passing body, beside a test that passes: run
# once more, reported, and the run passes.
set(_case crash_only)
set(_tests "add_test(NAME Steady COMMAND sh -c \"${_pass}\")\n")
flaky_test(Drawing "${_pass}; ${_crash}")
run_case(TRUE "running them once more:\n  Drawing" Drawing=2)

# The same crash beside a real failure: nothing runs again.
set(_case crash_and_fault)
set(_tests "")
flaky_test(Drawing "${_pass}; ${_crash}")
flaky_test(Broken "echo '[  FAILED  ] Broken.Case'; echo '[  FAILED  ] 1 test'")
run_case(FALSE "nothing runs again:\n  Broken" Drawing=1 Broken=1)

# A failing body whose process then crashed the same way, a crash with no
# body at all, and a real leak report: each a fault.
set(_case fault_shapes)
set(_tests "")
flaky_test(FailedBody "echo '[  FAILED  ] 1 test, listed below:'; ${_crash}")
flaky_test(NoBody "${_crash}")
flaky_test(Leak "${_pass}; echo 'ERROR: LeakSanitizer: detected memory leaks'")
run_case(FALSE "nothing runs again" FailedBody=1 NoBody=1 Leak=1)
