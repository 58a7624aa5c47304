# cmake -DBUILD_DIR=... -DTARGET=... -DHEADER=... -P expect_include_error.cmake
# Builds TARGET and passes only when the build fails because HEADER was not found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} was built although it includes ${HEADER} of a library it does not link")
endif()
# As gcc words it, and as clang does.
string(FIND "${output}" "${HEADER}: No such file or directory" at)
if(at EQUAL -1)
  string(FIND "${output}" "'${HEADER}' file not found" at)
endif()
if(at EQUAL -1)
  message(FATAL_ERROR "${TARGET} failed to build, but not on ${HEADER}:\n${output}")
endif()
message(STATUS "${TARGET} does not build: ${HEADER} is not found")
