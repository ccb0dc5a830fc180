# Run by cpack after each package is made: what CPack takes from the file
# system or the umask, which differ from one build to another, is set right
# (repack.py says what).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.(tar\\.gz|zip|deb)$")
        set(top)
        if(CPACK_INCLUDE_TOPLEVEL_DIRECTORY)
            get_filename_component(name "${CPACK_TEMPORARY_DIRECTORY}" NAME)
            set(top --top "${name}")
        endif()
        execute_process(COMMAND "@PACKAGING_PYTHON@" "@PROJECT_SOURCE_DIR@/packaging/repack.py"
                "${CPACK_TEMPORARY_DIRECTORY}" "${package}" "@VARNOLT_RELEASE_EPOCH@" ${top}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
