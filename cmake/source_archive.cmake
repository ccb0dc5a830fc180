# Writes the source archive: the tree of the commit checked out, as git
# archive gives it (every file time is the commit's, and cmake/release-epoch
# gets the commit's time written into it), compressed with no name or time in
# the gzip header. Run as
#   cmake -DGIT=... -DSOURCE_DIR=... -DPREFIX=name/ -DOUTPUT=name.tar.gz -P source_archive.cmake
execute_process(COMMAND "${GIT}" status --porcelain --untracked-files=no
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(changes)
    message(WARNING "The source archive holds the last commit, without the "
                    "changes made since:\n${changes}")
endif()
# The user's git settings could change the bytes: line endings, and the
# permissions git gives the files.
execute_process(
    COMMAND "${GIT}" -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022
            archive --format=tar "--prefix=${PREFIX}" HEAD
    COMMAND gzip -9 -n
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_FILE "${OUTPUT}"
    COMMAND_ERROR_IS_FATAL ANY)
