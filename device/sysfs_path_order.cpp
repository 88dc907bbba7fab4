#include "sysfs_path_order.h"

#include <cstring>

namespace {

// The next component at or after `*path`, its length in *length; nullptr at the end.
const char* next_component(const char** path, std::size_t* length)
{
    for (;;) {
        const char* start = *path;
        while (*start == '/') ++start;
        if (*start == '\0') return nullptr;
        const char* end = start;
        while (*end != '\0' && *end != '/') ++end;
        *path = end;
        if (end - start == 1 && start[0] == '.') continue;
        *length = static_cast<std::size_t>(end - start);
        return start;
    }
}

}  // namespace

int compare_devpaths(const char* a, const char* b)
{
    // A relative path before an absolute one, as udev orders them (devpaths are all absolute).
    const bool a_absolute = a[0] == '/', b_absolute = b[0] == '/';
    if (a_absolute != b_absolute) return a_absolute ? 1 : -1;
    for (;;) {
        std::size_t a_length = 0, b_length = 0;
        const char* a_part = next_component(&a, &a_length);
        const char* b_part = next_component(&b, &b_length);
        if (a_part == nullptr || b_part == nullptr) return (a_part != nullptr) - (b_part != nullptr);
        const int order = std::memcmp(a_part, b_part, a_length < b_length ? a_length : b_length);
        if (order != 0) return order;
        if (a_length != b_length) return a_length < b_length ? -1 : 1;
    }
}
