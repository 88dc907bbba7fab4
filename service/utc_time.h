// A wall-clock time's calendar parts in UTC, thread-safe on each platform
// (POSIX's gmtime_r; Windows' C library has gmtime_s, its arguments swapped).
#pragma once

#include <ctime>

inline bool utc_parts(std::time_t seconds, std::tm& parts)
{
#ifdef _WIN32
    return gmtime_s(&parts, &seconds) == 0;
#else
    return gmtime_r(&seconds, &parts) != nullptr;
#endif
}
