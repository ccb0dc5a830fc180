# The release packages, made by CPack from the install tree: on Linux a
# Debian package and a .tar.gz of the same tree, for Windows a zip holding
# the program and its README.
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
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # The files at the top of the zip: unpacking it gives the folder.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNOLT_COMPANY} <varnolt@kestrelvane.example>")
    set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Depends is worked out from the libraries the program links.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
