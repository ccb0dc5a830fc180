# The release packages, made by CPack from the install tree: on Linux a
# Debian package and a .tar.gz of the same tree, for Windows a zip holding
# the program and its README; beside the zip, the Windows installer.
set(CPACK_PACKAGE_NAME varnolt)
set(CPACK_PACKAGE_VENDOR "${VARNOLT_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# No double quotes: CPack's Debian generator does not carry them through.
set(CPACK_PACKAGE_DESCRIPTION
    "VARNOLT is a small console program that turns each sentence you type into
Morse code spelled out in words: every lower-case letter and every digit
becomes its run of dits and dahs joined by hyphens (a is dit-dah, s is
dit-dit-dit), shown in blue on a cleared screen. Capitals, spaces and
punctuation are passed over. Start it with varnolt; Ctrl+C ends it.")

# The same package from the same commit, whoever builds it, wherever and
# whenever. CPack stamps every file in a package with SOURCE_DATE_EPOCH as it
# finds it when it runs, so its configuration sets that to the release
# timestamp; the staged folders get fixed permissions before CPack packs
# them, and the packages are then made right where CPack takes what it
# writes from the file system (cpack_repack.cmake).
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake.in cpack_options.cmake @ONLY)
# The RPM packages' own revision of the version: 1, and one more for each
# package of the same version made again.
set(VARNOLT_RPM_RELEASE 1)
# The pacman packages' own revision of the version (pkgrel), the same way.
set(VARNOLT_PACMAN_RELEASE 1)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_options.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_folder_permissions.cmake)
find_program(PACKAGING_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_repack.cmake cpack_repack.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/cpack_repack.cmake)

if(WIN32)
    set(CPACK_PACKAGE_FILE_NAME varnolt-${PROJECT_VERSION}-win32)
    set(VARNOLT_PACKAGES "zip ${CPACK_PACKAGE_FILE_NAME}.zip")
    set(CPACK_GENERATOR ZIP)
    # The files at the top of the zip: unpacking it gives the folder.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    # The program was stripped when it was linked: the zip holds it as built.
    set(CPACK_STRIP_FILES OFF)

    # The installer is made by the build, from the program as built; the
    # release build of a platform whose packages include it asks for it.
    option(VARNOLT_MSI "Make the Windows installer with wixl" OFF)
    if(VARNOLT_MSI)
        varnolt_find_program(WIXL wixl
            "wixl, the installer's maker, is missing: apt-get install wixl")
        # The installer's maker sets its summary and times through libmsi.
        execute_process(COMMAND ${PACKAGING_PYTHON} -c
                "import gi; gi.require_version('Libmsi', '1.0'); from gi.repository import Libmsi"
            RESULT_VARIABLE no_libmsi OUTPUT_QUIET ERROR_QUIET)
        if(no_libmsi)
            varnolt_stop(
                "Python's libmsi is missing: apt-get install gir1.2-libmsi-1.0 python3-gi")
        endif()
        set(msi ${CMAKE_CURRENT_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.msi)
        list(APPEND VARNOLT_PACKAGES "msi ${CPACK_PACKAGE_FILE_NAME}.msi")
        configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/make_msi.cmake.in make_msi.cmake
            @ONLY)
        add_custom_command(OUTPUT ${msi}
            COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:varnolt> -DOUTPUT=${msi}
                -P ${CMAKE_CURRENT_BINARY_DIR}/make_msi.cmake
            DEPENDS varnolt packaging/windows/make_msi.py packaging/windows/varnolt.wxs
                    resources/varnolt.ico ${CMAKE_CURRENT_BINARY_DIR}/make_msi.cmake
            COMMENT "Making the Windows installer"
            VERBATIM)
        add_custom_target(msi ALL DEPENDS ${msi})
    endif()
elseif(VARNOLT_PLATFORM_PACKAGES MATCHES "(^|,)wasm(,|$)")
    # The WebAssembly program, made by the build (wasm/wasm.cmake), and the
    # web page's zip of the installed folder.
    set(VARNOLT_PACKAGES "wasm ${VARNOLT_WASM_FILE}")
    if(VARNOLT_PLATFORM_PACKAGES MATCHES "(^|,)web(,|$)")
        set(CPACK_PACKAGE_FILE_NAME varnolt-${PROJECT_VERSION}-web)
        list(APPEND VARNOLT_PACKAGES "web ${CPACK_PACKAGE_FILE_NAME}.zip")
        set(CPACK_GENERATOR ZIP)
        set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    endif()
    set(CPACK_STRIP_FILES OFF)
else()
    # What the platform's release build makes (its packages in the table of
    # platforms): a Debian package, for the platform's Debian architecture,
    # and a .tar.gz, named by the uname -m of the oldest machine it serves.
    set(CPACK_GENERATOR "")
    set(VARNOLT_PACKAGES "")
    if(VARNOLT_PLATFORM_PACKAGES MATCHES "(^|,)deb(,|$)")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VARNOLT_PLATFORM_DEBIAN})
        list(APPEND VARNOLT_PACKAGES "deb varnolt_${PROJECT_VERSION}_${VARNOLT_PLATFORM_DEBIAN}.deb")
        list(APPEND CPACK_GENERATOR DEB)
    endif()
    set(CPACK_PACKAGE_FILE_NAME varnolt-${PROJECT_VERSION}-Linux-${VARNOLT_PLATFORM_MACHINE})
    if(VARNOLT_PLATFORM_PACKAGES MATCHES "(^|,)tgz(,|$)")
        list(APPEND VARNOLT_PACKAGES "tgz ${CPACK_PACKAGE_FILE_NAME}.tar.gz")
        list(APPEND CPACK_GENERATOR TGZ)
    endif()
    # The RPM package, for RPM systems (Fedora, RHEL and its rebuilds,
    # openSUSE): made by the build, as the Windows installer is, from the
    # install tree, with packaging/rpm/varnolt.spec.in.
    if(VARNOLT_PLATFORM_PACKAGES MATCHES "(^|,)rpm(,|$)")
        varnolt_find_program(RPMBUILD rpmbuild
            "rpmbuild, the RPM packages' maker, is missing: apt-get install rpm")
        # The build host every package names.
        set(VARNOLT_BUILD_HOST kestrelvane.example)
        set(VARNOLT_RPM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
        execute_process(COMMAND ${PACKAGING_PYTHON}
                ${PROJECT_SOURCE_DIR}/packaging/rpm/changelog.py ${PROJECT_SOURCE_DIR}/CHANGELOG
                ${VARNOLT_RPM_RELEASE}
            OUTPUT_VARIABLE VARNOLT_RPM_CHANGELOG OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/rpm/changelog.py)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm/varnolt.spec.in varnolt.spec @ONLY)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm/make_rpm.cmake.in make_rpm.cmake @ONLY)
        # The repository's entry for dnf and zypper (packaging/signing.sh).
        configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm/varnolt.repo.in varnolt.repo @ONLY)
        set(rpm_name
            varnolt-${PROJECT_VERSION}-${VARNOLT_RPM_RELEASE}.${VARNOLT_PLATFORM_RPM}.rpm)
        list(APPEND VARNOLT_PACKAGES "rpm ${rpm_name}" "repository varnolt.repo")
        add_custom_command(OUTPUT ${rpm_name}
            COMMAND ${CMAKE_COMMAND} -DOUTPUT_DIR=${CMAKE_CURRENT_BINARY_DIR}
                -P ${CMAKE_CURRENT_BINARY_DIR}/make_rpm.cmake
            DEPENDS varnolt compressed_docs ${CMAKE_CURRENT_BINARY_DIR}/varnolt.spec
                    ${CMAKE_CURRENT_BINARY_DIR}/make_rpm.cmake
            COMMENT "Making the RPM package ${rpm_name}"
            VERBATIM)
        add_custom_target(rpm ALL DEPENDS ${rpm_name})
    endif()
    # The Arch family's packages (pacman), one for each of the platform's
    # Arch architectures, made by the build with makepkg from the install
    # tree, with packaging/arch/PKGBUILD.in.
    if(VARNOLT_PLATFORM_PACKAGES MATCHES "(^|,)pacman(,|$)")
        varnolt_find_program(MAKEPKG makepkg
            "makepkg, the pacman packages' maker, is missing: apt-get install makepkg")
        varnolt_find_program(BWRAP bwrap
            "bwrap, which runs makepkg unprivileged, is missing: apt-get install bubblewrap")
        # What makepkg packs and compresses with, which its package does not bring.
        varnolt_find_program(BSDTAR bsdtar
            "bsdtar, which makepkg packs with, is missing: apt-get install libarchive-tools")
        varnolt_find_program(ZSTD zstd
            "zstd, which makepkg compresses with, is missing: apt-get install zstd")
        string(REPLACE "," ";" VARNOLT_PACMAN_ARCHITECTURES "${VARNOLT_PLATFORM_ARCH}")
        set(pacman_names)
        foreach(architecture IN LISTS VARNOLT_PACMAN_ARCHITECTURES)
            set(name varnolt-${PROJECT_VERSION}-${VARNOLT_PACMAN_RELEASE}-${architecture}.pkg.tar.zst)
            list(APPEND pacman_names ${name})
            list(APPEND VARNOLT_PACKAGES "pacman ${name}")
        endforeach()
        list(JOIN VARNOLT_PACMAN_ARCHITECTURES " " VARNOLT_PACMAN_ARCHITECTURES)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/arch/PKGBUILD.in PKGBUILD @ONLY)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/arch/make_pacman.cmake.in make_pacman.cmake
            @ONLY)
        add_custom_command(OUTPUT ${pacman_names}
            COMMAND ${CMAKE_COMMAND} -DOUTPUT_DIR=${CMAKE_CURRENT_BINARY_DIR}
                -P ${CMAKE_CURRENT_BINARY_DIR}/make_pacman.cmake
            DEPENDS varnolt compressed_docs ${CMAKE_CURRENT_BINARY_DIR}/PKGBUILD
                    ${CMAKE_CURRENT_BINARY_DIR}/make_pacman.cmake packaging/arch/makepkg.conf
            COMMENT "Making the pacman packages ${pacman_names}"
            VERBATIM)
        add_custom_target(pacman ALL DEPENDS ${pacman_names})
    endif()
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNOLT_CONTACT}")
    set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARNOLT_URL}")
    # Depends is worked out from the libraries the program links.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# What this build makes, named once, here: manifest.txt in the build folder,
# one "KEY VALUE" a line, which packaging/release.sh, the signing jobs, the
# package tests and the reproducibility check read. The facts of the build
# come first (the version, the release timestamp, the product, its maker,
# description and licence, its page and download page, the platform, how
# its program is linked and what the program is), then each package by kind:
# deb, tgz, rpm (with the RPM repository's entry), pacman, zip, msi, wasm,
# web, and the
# source archive that the source_archive target makes (the source preset's).
set(manifest
    "version ${PROJECT_VERSION}"
    "epoch ${VARNOLT_RELEASE_EPOCH}"
    "name ${VARNOLT_PRODUCT}"
    "publisher ${VARNOLT_COMPANY}"
    "description ${PROJECT_DESCRIPTION}"
    "licence ${VARNOLT_LICENCE}"
    "url ${VARNOLT_URL}"
    "downloads ${VARNOLT_DOWNLOADS}"
    "platform ${VARNOLT_PLATFORM}"
    "link ${VARNOLT_LINK}"
    "program $<TARGET_FILE_NAME:varnolt>"
    ${VARNOLT_PACKAGES})

# The source archive, from a git checkout only: its own build
# (the source preset) makes it.
if(EXISTS "${PROJECT_SOURCE_DIR}/.git")
    find_package(Git QUIET)
endif()
if(GIT_FOUND)
    set(source_name varnolt-${PROJECT_VERSION})
    # Its file name, by which the package tests are given the archive.
    set(VARNOLT_SOURCE_ARCHIVE ${source_name}.tar.gz)
    list(APPEND manifest "source ${VARNOLT_SOURCE_ARCHIVE}")
    # With it, the recipe an Arch user builds it with (recipe/PKGBUILD), for
    # every Arch architecture of the table, which names its digest.
    list(APPEND manifest "pkgbuild recipe/PKGBUILD")
    function(varnolt_source_recipe_template)
        varnolt_platforms(pacman_platforms MAKING pacman)
        set(VARNOLT_PACMAN_ARCHITECTURES)
        foreach(platform IN LISTS pacman_platforms)
            varnolt_platform(${platform})
            string(REPLACE "," " " architectures "${VARNOLT_PLATFORM_ARCH}")
            string(APPEND VARNOLT_PACMAN_ARCHITECTURES " ${architectures}")
        endforeach()
        string(STRIP "${VARNOLT_PACMAN_ARCHITECTURES}" VARNOLT_PACMAN_ARCHITECTURES)
        # The digest is the archive's, written once it is made.
        set(VARNOLT_SOURCE_SHA256 "@VARNOLT_SOURCE_SHA256@")
        configure_file(${PROJECT_SOURCE_DIR}/packaging/arch/source.PKGBUILD.in
            source.PKGBUILD.in @ONLY)
    endfunction()
    varnolt_source_recipe_template()
    add_custom_target(source_archive
        COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DPREFIX=${source_name}/
                -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${VARNOLT_SOURCE_ARCHIVE}
                -P ${PROJECT_SOURCE_DIR}/cmake/source_archive.cmake
        COMMAND ${CMAKE_COMMAND} -DARCHIVE=${CMAKE_CURRENT_BINARY_DIR}/${VARNOLT_SOURCE_ARCHIVE}
                -DTEMPLATE=${CMAKE_CURRENT_BINARY_DIR}/source.PKGBUILD.in
                -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/recipe/PKGBUILD
                -P ${PROJECT_SOURCE_DIR}/packaging/arch/source_recipe.cmake
        COMMENT "Making the source archive ${VARNOLT_SOURCE_ARCHIVE} and its pacman recipe"
        VERBATIM)
endif()
list(JOIN manifest "\n" manifest)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/manifest.txt CONTENT "${manifest}\n")
