# Run by cpack on the staged install tree, before it packs it: every folder
# gets the permissions that the install asked for. The install makes folders
# with mkdir, which leaves out whatever the umask of the build masks.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    endif()
endforeach()
