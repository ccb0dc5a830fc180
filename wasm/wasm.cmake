# The WebAssembly program (included by CMakeLists.txt for the platform that
# packages "wasm"): the program as a file of its own for any WASI runtime,
# and the web page that runs it in a browser, installed as the folder the
# page's zip holds.
set(VARNOLT_WASM_FILE varnolt-${PROJECT_VERSION}-${VARNOLT_PLATFORM}.wasm)
varnolt_find_program(WASM_OPT wasm-opt
    "wasm-opt (for the WebAssembly program) is missing: apt-get install binaryen")
# SIMD: the code table's 32-byte copies are two 16-byte moves, not four of 8
# (Node has it, as every browser engine the page's tests run).
target_compile_options(varnolt_core PRIVATE -msimd128)
# The C library's functions that reading and writing spend their time in,
# with SIMD and bulk memory and fewer pieces a write, in place of its own
# (wasm/libc.cpp).
target_sources(varnolt PRIVATE wasm/libc.cpp)
set_source_files_properties(wasm/libc.cpp PROPERTIES
    COMPILE_OPTIONS "-msimd128;-mbulk-memory")
# clang itself runs any wasm-opt it finds on the PATH when it links with
# optimisation, so what it made hung on the machine; -O0 on the link alone
# stops that, and the build optimises the linked program itself.
target_link_options(varnolt PRIVATE -O0)
# wasm-opt's -O3 would inline every function that has one caller, the
# translator too, into _start, which runs once: Node's V8 cannot swap a
# function that is running for its optimised code, so the whole run would
# stay in its baseline code. Only small ones are inlined so; the translator
# stays a function of its own, called, and optimised, sentence by sentence.
# Names and producers are of no use to anyone running it, and make the file
# larger for every page load.
add_custom_command(TARGET varnolt POST_BUILD
    COMMAND ${WASM_OPT} -O3 --one-caller-inline-max-function-size=40
            --strip-debug --strip-producers $<TARGET_FILE:varnolt> -o $<TARGET_FILE:varnolt>
    COMMENT "Optimising the WebAssembly program"
    VERBATIM)
add_custom_command(OUTPUT ${VARNOLT_WASM_FILE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:varnolt> ${VARNOLT_WASM_FILE}
    DEPENDS varnolt
    COMMENT "The WebAssembly program, as the release names it"
    VERBATIM)
add_custom_target(wasm_file ALL DEPENDS ${VARNOLT_WASM_FILE})

# The web page: the same program passed through binaryen's asyncify, so that
# its fd_read can wait for a line in a page that cannot block
# (web/varnolt.js), with the terminal (xterm.js) from npm, at the version
# and digest of the lockfile, and its licence beside it.
if(VARNOLT_PLATFORM_PACKAGES MATCHES "(^|,)web(,|$)")
    varnolt_find_program(NPM npm "npm (for the web page) is missing: apt-get install npm")
    set(web ${CMAKE_CURRENT_BINARY_DIR}/web)
    add_custom_command(OUTPUT ${web}/varnolt.wasm
        COMMAND ${CMAKE_COMMAND} -E make_directory ${web}
        COMMAND ${WASM_OPT} -O2 --asyncify
                --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read
                $<TARGET_FILE:varnolt> -o ${web}/varnolt.wasm
        DEPENDS varnolt
        COMMENT "The web page's program, its fd_read made able to wait"
        VERBATIM)
    # npm ci takes what the lockfile names, from its cache where it is there
    # (a rebuild with no network has it from the first build).
    set(npm ${CMAKE_CURRENT_BINARY_DIR}/web-npm)
    set(xterm ${npm}/node_modules/@xterm/xterm)
    file(MAKE_DIRECTORY ${npm})
    add_custom_command(OUTPUT ${xterm}/lib/xterm.js ${xterm}/css/xterm.css ${xterm}/LICENSE
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/wasm/web/package.json
                ${PROJECT_SOURCE_DIR}/wasm/web/package-lock.json ${npm}
        COMMAND ${NPM} ci --prefer-offline --ignore-scripts --no-audit --no-fund
        WORKING_DIRECTORY ${npm}
        DEPENDS wasm/web/package.json wasm/web/package-lock.json
        COMMENT "The web page's terminal, from npm"
        VERBATIM)
    # The icons of the web app's manifest, drawn as the program's icon is.
    find_program(PACKAGING_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    set(icons)
    foreach(size 192 512)
        add_custom_command(OUTPUT ${web}/varnolt-${size}.png
            COMMAND ${PACKAGING_PYTHON} ${PROJECT_SOURCE_DIR}/resources/make_icon.py
                    --png ${size} ${web}/varnolt-${size}.png
            DEPENDS resources/make_icon.py
            COMMENT "The web page's icon of ${size} pixels"
            VERBATIM)
        list(APPEND icons ${web}/varnolt-${size}.png)
    endforeach()
    # The page's files, named once: what the folder holds, and what its
    # service worker keeps for use offline, under a name of this version's.
    set(VARNOLT_WEB_SOURCES index.html varnolt.js wasi.js line.js keyboard.js varnolt.css)
    set(VARNOLT_WEB_FILES ${VARNOLT_WEB_SOURCES} varnolt.wasm xterm.js xterm.css
        varnolt.png varnolt-192.png varnolt-512.png manifest.webmanifest)
    list(JOIN VARNOLT_WEB_FILES "\",\n    \"" VARNOLT_WEB_FILE_LIST)
    configure_file(wasm/web/service-worker.js.in ${web}/service-worker.js @ONLY)
    configure_file(wasm/web/manifest.webmanifest.in ${web}/manifest.webmanifest @ONLY)
    add_custom_target(web ALL DEPENDS ${web}/varnolt.wasm ${xterm}/lib/xterm.js ${icons})
    list(TRANSFORM VARNOLT_WEB_SOURCES PREPEND wasm/web/)
    install(FILES ${VARNOLT_WEB_SOURCES} ${web}/varnolt.wasm ${xterm}/lib/xterm.js
            ${xterm}/css/xterm.css ${icons} ${web}/service-worker.js ${web}/manifest.webmanifest
            DESTINATION .)
    install(FILES ${xterm}/LICENSE DESTINATION . RENAME xterm-LICENSE.txt)
    install(FILES resources/varnolt.png DESTINATION .)
endif()
