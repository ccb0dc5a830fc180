# Looks for a cross build's C++ compiler NAME, which the Debian package
# PACKAGE brings. Found, it is the build's compiler; missing, the project
# says which package to install as soon as it has started (CMakeLists.txt),
# where an error stops the configuring at once.
macro(varnolt_cross_compiler name package)
    find_program(CROSS_CXX ${name})
    if(CROSS_CXX)
        set(CMAKE_CXX_COMPILER ${CROSS_CXX})
    else()
        set(VARNOLT_MISSING_COMPILER "${name} is missing: apt-get install ${package}")
    endif()
endmacro()
