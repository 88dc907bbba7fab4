# Writes a compiled catalogue (.mo) into a C++ source as kKoreanCatalogue, so
# that the Windows lister carries it inside and needs no file beside it.
# Usage: cmake -DCATALOGUE=ko.mo -DOUTPUT=korean_catalogue.cpp -P embed_catalogue.cmake
file(READ ${CATALOGUE} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# 16 bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${CATALOGUE} by embed_catalogue.cmake; do not edit.
#include \"catalogue_lookup.h\"

const unsigned char kKoreanCatalogue[] = {
    ${bytes}
};
const std::size_t kKoreanCatalogueSize = ${size};
")
