# What the web page's test needs, made afresh for each run (cmake -P):
#   -DSITE=FOLDER -DBUILD=FOLDER       the page's folder, installed from BUILD
#   -DNPM=FOLDER -DSOURCE=FOLDER -DNPM_PROGRAM=npm
#                                      the browser's driver, npm ci from the
#                                      lockfile in SOURCE
if(SITE)
    file(REMOVE_RECURSE ${SITE})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SITE}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
else()
    file(MAKE_DIRECTORY ${NPM})
    file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${NPM})
    execute_process(COMMAND ${NPM_PROGRAM} ci --prefer-offline --ignore-scripts --no-audit
            --no-fund --loglevel=error
        WORKING_DIRECTORY ${NPM} COMMAND_ERROR_IS_FATAL ANY)
endif()
