// A .mo file: a header of 32-bit little-endian words (magic, revision, count,
// offset of the originals' table, offset of the translations' table), each
// table `count` pairs of (length, offset) naming zero-terminated strings.
// msgfmt sorts the originals, so the lookup halves the table.
#include "catalogue_lookup.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kMagic = 0x950412de;

std::uint32_t word_at(const unsigned char* catalogue, std::size_t offset)
{
    return catalogue[offset] | catalogue[offset + 1] << 8 | catalogue[offset + 2] << 16 |
           static_cast<std::uint32_t>(catalogue[offset + 3]) << 24;
}

// String `index` of the table at `table`; nullptr when it does not lie whole in the catalogue.
const char* string_at(const unsigned char* catalogue, std::size_t size, std::size_t table, std::uint32_t index)
{
    const std::size_t entry = table + std::size_t{index} * 8;
    if (entry + 8 > size) return nullptr;
    const std::size_t length = word_at(catalogue, entry), offset = word_at(catalogue, entry + 4);
    if (offset >= size || length >= size - offset || catalogue[offset + length] != '\0') return nullptr;
    return reinterpret_cast<const char*>(catalogue + offset);
}

}  // namespace

const char* find_translation(const unsigned char* catalogue, std::size_t size, const char* original)
{
    if (size < 20 || word_at(catalogue, 0) != kMagic) return nullptr;
    const std::uint32_t count = word_at(catalogue, 8);
    const std::size_t originals = word_at(catalogue, 12), translations = word_at(catalogue, 16);

    std::uint32_t low = 0, high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const char* candidate = string_at(catalogue, size, originals, middle);
        if (candidate == nullptr) return nullptr;
        const int order = std::strcmp(original, candidate);
        if (order == 0) return string_at(catalogue, size, translations, middle);
        if (order < 0) high = middle;
        else low = middle + 1;
    }
    return nullptr;
}
