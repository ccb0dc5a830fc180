# The release timestamp, in seconds since 1970: the one time that every
# date a build writes is taken from, so that the same commit builds into the
# same files on any day. It is SOURCE_DATE_EPOCH when that is set; else, in
# a source archive, the commit time that git wrote into release-epoch when it
# made the archive; else the last commit's time.
function(varnolt_release_epoch result)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch "$ENV{SOURCE_DATE_EPOCH}")
        set(origin "SOURCE_DATE_EPOCH")
    else()
        file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/release-epoch" epoch LIMIT_COUNT 1)
        set(origin "the source archive")
        # In a git checkout the file holds git's placeholder, not a time.
        if(NOT epoch MATCHES "^[0-9]+$")
            find_package(Git QUIET)
            if(GIT_FOUND)
                execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            endif()
            set(origin "the last commit")
        endif()
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "No release timestamp: set SOURCE_DATE_EPOCH, or build "
                            "from a git checkout or a source archive.")
    endif()
    message(STATUS "Release timestamp: ${epoch}, from ${origin}")
    set(${result} "${epoch}" PARENT_SCOPE)
endfunction()
