# Run by cpack after each package is made: a .tar.gz or a zip is packed
# again from the same staged tree, so that its entries come in name order.
# CPack adds them in the order the file system lists the folder, which
# differs from one file system to another.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.(tar\\.gz|zip)$")
        set(top)
        if(CPACK_INCLUDE_TOPLEVEL_DIRECTORY)
            get_filename_component(name "${CPACK_TEMPORARY_DIRECTORY}" NAME)
            set(top --top "${name}")
        endif()
        execute_process(COMMAND "@ARCHIVE_PYTHON@" "@PROJECT_SOURCE_DIR@/packaging/pack_archive.py"
                "${CPACK_TEMPORARY_DIRECTORY}" "${package}" "@VARNOLT_RELEASE_EPOCH@" ${top}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
