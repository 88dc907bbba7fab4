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

void log_repeatable(const std::string& kind, const char* format, ...)
{
    {
        std::lock_guard<std::mutex> hold(repeat_lock);
        if (!repeated.take(kind, seconds_now())) return;
    }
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
    for (const RepeatedLines::HeldBack& kind : held)
        log_line("%s: %lu more in the last %.0f s, not logged one by one", kind.kind.c_str(), kind.count, kind.seconds);
}

std::string log_safe(const std::string& text)
{
    constexpr std::size_t kShown = 200;
    std::string safe;
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            safe += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            safe += escaped;
        }
    }
    if (text.size() > kShown) safe += "...";
    return safe;
}
