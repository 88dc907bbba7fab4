// The JSON parser of the webhook, the signal bodies and the state file:
// nlohmann-json (Debian's nlohmann-json3-dev), read without exceptions.
//
// Why it over jansson or json-c: it is one header for every architecture
// (Architecture: all), so the ARM and MinGW builds need no library of their
// own; it tells integers from fractions and keeps 64-bit integers exact
// (times in milliseconds, unsigned beyond int64); and its parser is fuzzed
// upstream. The programs are built without exceptions, where nlohmann-json
// aborts on a throw: so text is parsed with parse(..., nullptr, false) and
// checked with is_discarded(), every value's type is checked before it is
// read, and text is written with dump(..., error_handler_t::replace).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

// The string member `key` of `object`; nullptr when it is missing or no string.
inline const std::string* string_member(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto member = object.find(key);
    return member != object.end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// An integer JSON value within int64 (1.0, "1" and true are not integers).
inline bool integer_value(const Json& value, std::int64_t& out)
{
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    if (!value.is_number_integer()) return false;
    out = value.get<std::int64_t>();
    return true;
}

// Text of `value` that is valid JSON whatever its strings hold.
inline std::string json_text(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
