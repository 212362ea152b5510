# Builds the project beside this script and passes when the build fails naming the .rc file.
set(build ${WORK_DIR}/badrc-build)
file(REMOVE_RECURSE ${build})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${build} -G Ninja
                        -DZT_RESOURCES_CMAKE=${ZT_RESOURCES_CMAKE}
                RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configure_errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configure failed: ${configure_errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
                RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${build})
if(built EQUAL 0)
  message(FATAL_ERROR "the broken resource script compiled")
endif()
if(NOT "${output}${errors}" MATCHES "broken\\.rc:4")
  message(FATAL_ERROR "the error does not name broken.rc and its line:\n${output}${errors}")
endif()
message(STATUS "build failed naming broken.rc, as it should")
