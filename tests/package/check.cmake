# Installs the build into a scratch prefix, builds the consumer project
# against it and checks what the consumer prints.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "building the consumer failed")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(want "40.96655 5.000 13.000     1         2.000         3.000       4.000    5   6\nconsumer: points:3: a test\n")
if(rc OR NOT out STREQUAL want)
  message(FATAL_ERROR "the consumer printed \"${out}\", expected \"${want}\"")
endif()
foreach(f bin/mbfit bin/mbstat bin/mbsurvey bin/mbplot include/textio/error.h share/man/man1/mbfit.1 share/man/man1/mbstat.1
    share/man/man1/mbsurvey.1 share/man/man1/mbplot.1)
  if(NOT EXISTS ${WORK_DIR}/prefix/${f})
    message(FATAL_ERROR "${f} was not installed")
  endif()
endforeach()
