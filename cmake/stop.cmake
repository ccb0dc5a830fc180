# Stops configuring with TEXT, a line naming what is missing and its package.
# CMake wraps an error's text at 75 characters, but prints a line that starts
# with a space as it stands, so the line stays whole whatever the name.
function(varnolt_stop text)
    message(FATAL_ERROR " ${text}")
endfunction()

# Finds the program NAME into the cache variable VARIABLE, or stops with
# TEXT.
function(varnolt_find_program variable name text)
    find_program(${variable} ${name})
    if(NOT ${variable})
        varnolt_stop("${text}")
    endif()
endfunction()
