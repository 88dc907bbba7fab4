// JSON text for the answers: strings escaped so that every answer stays valid
// JSON whatever a path or a request holds (quotes, backslashes, control bytes,
// bytes that are not UTF-8).
#pragma once

#include <cstddef>
#include <string>

// Appends `text` as one JSON string, quotes included: valid UTF-8 passes
// through, '"', '\\' and the control bytes are escaped, and each byte that
// begins no valid UTF-8 sequence becomes U+FFFD.
void append_json_string(std::string& out, const char* text, std::size_t length);
void append_json_string(std::string& out, const std::string& text);
