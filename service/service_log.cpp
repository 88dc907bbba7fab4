#include "service_log.h"

#include <cstdarg>
#include <cstdio>

#include <chrono>
#include <mutex>

#include "log_sink.h"

namespace {

// Refusals of one kind are said once per interval.
constexpr double kRepeatIntervalSeconds = 10;

std::mutex repeat_lock;
RepeatedLines repeated(kRepeatIntervalSeconds);

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void write_formatted(const char* format, va_list arguments)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, format, arguments);
    write_log_line(line);
}

}  // namespace

void log_line(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    write_formatted(format, arguments);
    va_end(arguments);
}

bool RepeatedLines::take(const std::string& kind, double now)
{
    for (Kind& known : kinds_) {
        if (known.kind != kind) continue;
        if (now - known.since < interval_) {
            ++known.held_back;
            return false;
        }
        known.since = now;  // its interval ended with nothing held back
        return true;
    }
    kinds_.push_back({kind, now, 0});
    return true;
}

std::vector<RepeatedLines::HeldBack> RepeatedLines::ended(double now, bool all)
{
    std::vector<HeldBack> out;
    for (std::size_t i = 0; i < kinds_.size();) {
        Kind& known = kinds_[i];
        if (!all && now - known.since < interval_) {
            ++i;
            continue;
        }
        if (known.held_back > 0) out.push_back({known.kind, known.held_back, now - known.since});
        kinds_.erase(kinds_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}

namespace {

void log_held_back(const std::vector<RepeatedLines::HeldBack>& held)
{
    for (const RepeatedLines::HeldBack& kind : held)
        log_line("%s: %lu more in the last %.0f s, not logged one by one", kind.kind.c_str(), kind.count, kind.seconds);
}

}  // namespace

void log_repeatable(const std::string& kind, const char* format, ...)
{
    std::vector<RepeatedLines::HeldBack> held;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(repeat_lock);
        // An interval that ended since the last look is said first, with its
        // own count, not carried into the next interval's.
        const double now = seconds_now();
        held = repeated.ended(now, false);
        taken = repeated.take(kind, now);
    }
    log_held_back(held);
    if (!taken) return;
    va_list arguments;
    va_start(arguments, format);
    write_formatted(format, arguments);
    va_end(arguments);
}

void log_held_back_lines(bool all)
{
    std::vector<RepeatedLines::HeldBack> held;
    {
        std::lock_guard<std::mutex> hold(repeat_lock);
        held = repeated.ended(seconds_now(), all);
    }
    log_held_back(held);
}

namespace {

// The length of the UTF-8 sequence that starts at `at`, when it is whole,
// the shortest form, and no surrogate; 0 otherwise.
std::size_t utf8_length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // shorter forms
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// The one escaper behind both: `as_given` keeps UTF-8 (but for the C1
// controls, U+0080 to U+009F) and the backslash; `limit` bytes of `text` at most.
std::string escaped(const std::string& text, bool as_given, std::size_t limit)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && i < limit) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool printable_ascii = byte >= 0x20 && byte < 0x7F;
        if (printable_ascii && (as_given || byte != '\\')) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const std::size_t length = as_given && byte >= 0x80 ? utf8_length(text, i) : 0;
        const bool c1_control = byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length > 0 && !c1_control && i + length <= limit) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", byte);
        out += code;
        ++i;
    }
    if (text.size() > limit) out += "...";
    return out;
}

}  // namespace

std::string log_safe(const std::string& text) { return escaped(text, false, 200); }

std::string log_as_given(const std::string& text) { return escaped(text, true, text.size()); }
