# Builds the native program from SOURCE into BUILD, with this machine's own
# compiler, for the web page's tests to compare the page with.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CXX --unset=CC
        ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DVARNOLT_TESTS=OFF
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target varnolt
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
