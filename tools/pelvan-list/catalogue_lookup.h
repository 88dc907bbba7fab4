// Looking a message up in a compiled gettext catalogue (a .mo file held in
// memory), for the Windows lister, which carries its Korean catalogue inside.
#pragma once

#include <cstddef>

// The translation of `original` in the catalogue, zero-terminated; nullptr
// when the catalogue lacks it or is not one that msgfmt wrote on a
// little-endian machine.
const char* find_translation(const unsigned char* catalogue, std::size_t size, const char* original);

// The Korean catalogue, from po/ko.po (generated at build time).
extern const unsigned char kKoreanCatalogue[];
extern const std::size_t kKoreanCatalogueSize;
