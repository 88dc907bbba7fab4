// Whether a text is valid JSON (RFC 8259): one value, white space around it,
// strings of valid UTF-8 with correct escapes. For the suites that check the
// service's answers; it keeps nothing of what it reads.
#pragma once

#include <cstddef>
#include <string>

namespace json_validity {

// Reads by recursive descent with one shared cursor, at: a method that returns true has moved it
// behind what it accepted, and false ends the whole check, so nothing is rewound. The text is held
// by reference and must outlive the reader.
struct Reader {
    const std::string& text;
    std::size_t at = 0;
    int depth = 0;

    bool end() const { return at >= text.size(); }
    // Gives 0 at the end, which starts no token, so callers may peek without a bounds check.
    unsigned char peek() const { return end() ? 0 : static_cast<unsigned char>(text[at]); }
    void skip_space()
    {
        while (!end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at;
    }
    bool literal(const char* word)
    {
        for (; *word; ++word, ++at)
            if (end() || text[at] != *word) return false;
        return true;
    }
    bool hex4()
    {
        for (int i = 0; i < 4; ++i, ++at) {
            const unsigned char c = peek();
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
        }
        return true;
    }
    bool utf8()
    {
        const unsigned char lead = peek();
        int length;
        // The second byte's range is narrowed for some leads: E0 80 80 is refused as overlong
        // because 80 is below A0, ED A0 80 as a surrogate, and F4 90 as beyond U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; if (lead == 0xE0) low = 0xA0; if (lead == 0xED) high = 0x9F; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; if (lead == 0xF0) low = 0x90; if (lead == 0xF4) high = 0x8F; }
        else return false;
        ++at;
        for (int i = 1; i < length; ++i, ++at) {
            const unsigned char c = peek();
            if (end() || c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return false;
        }
        return true;
    }
    bool string()
    {
        if (peek() != '"') return false;
        ++at;
        while (!end()) {
            const unsigned char c = peek();
            if (c == '"') { ++at; return true; }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++at;
                const unsigned char e = peek();
                // At the end of the text e is 0 and is refused below, so stepping past the end
                // does no harm.
                ++at;
                if (e == 'u') { if (!hex4()) return false; }
                else if (!(e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't')) return false;
            } else if (c >= 0x80) {
                if (!utf8()) return false;
            } else {
                ++at;
            }
        }
        return false;
    }
    bool digits()
    {
        const std::size_t start = at;
        while (peek() >= '0' && peek() <= '9') ++at;
        return at > start;
    }
    bool number()
    {
        if (peek() == '-') ++at;
        // A leading zero stands alone: of 012 only the 0 is read, and the caller then refuses the
        // 1 it finds.
        if (peek() == '0') ++at;
        else if (!digits()) return false;
        if (peek() == '.') { ++at; if (!digits()) return false; }
        if (peek() == 'e' || peek() == 'E') {
            ++at;
            if (peek() == '+' || peek() == '-') ++at;
            if (!digits()) return false;
        }
        return true;
    }
    bool value()
    {
        // Bounds the recursion: 64 nested arrays pass and a 65th is refused. The early return may
        // skip the decrement because the failure ends the check.
        if (++depth > 64) return false;
        skip_space();
        bool ok;
        switch (peek()) {
        case '{': ok = members('}', true); break;
        case '[': ok = members(']', false); break;
        case '"': ok = string(); break;
        case 't': ok = literal("true"); break;
        case 'f': ok = literal("false"); break;
        case 'n': ok = literal("null"); break;
        default: ok = number();
        }
        --depth;
        skip_space();
        return ok;
    }
    // Reads objects and arrays alike, from the opening bracket on. An immediate close is accepted
    // only before the first member, so [] passes but [1,] fails, as value() finds no value at the
    // ].
    bool members(char close, bool named)
    {
        ++at;
        skip_space();
        if (peek() == static_cast<unsigned char>(close)) { ++at; return true; }
        for (;;) {
            if (named) {
                skip_space();
                if (!string()) return false;
                skip_space();
                if (peek() != ':') return false;
                ++at;
            }
            if (!value()) return false;
            if (peek() == static_cast<unsigned char>(close)) { ++at; return true; }
            if (peek() != ',') return false;
            ++at;
        }
    }
};

}  // namespace json_validity

inline bool is_valid_json(const std::string& text)
{
    json_validity::Reader reader{text};
    // Text left behind the first value, as in {} x, makes the whole invalid.
    return reader.value() && reader.end();
}
