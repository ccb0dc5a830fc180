# Writes the recipe an Arch user builds the release from, with the digest
# of the source archive it names, once the archive is made. Run as
#   cmake -DARCHIVE=name.tar.gz -DTEMPLATE=source.PKGBUILD.in -DOUTPUT=PKGBUILD -P source_recipe.cmake
file(SHA256 "${ARCHIVE}" VARNOLT_SOURCE_SHA256)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
