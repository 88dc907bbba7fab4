// Tells when a hidraw node comes, goes or changes its access (as udev sets
// it after a unit is plugged in), by watching /dev, so that the service can
// list its units again (and publish the new list). On Windows
// (unit_watch_win32.cpp): when the set of HID interfaces changes, seen by
// listing them again twice a second.
#pragma once

class UnitWatch {
public:
    UnitWatch();
    ~UnitWatch();
    UnitWatch(const UnitWatch&) = delete;
    UnitWatch& operator=(const UnitWatch&) = delete;

    // Whether a hidraw node changed since the last call; never waits.
    // Always false when /dev cannot be watched.
    bool changed();
    // Waits up to `milliseconds` for a change; whether a hidraw node changed.
    // Only waits (and says false) when /dev cannot be watched.
    bool wait_for_change(int milliseconds);
    bool watching() const { return fd_ >= 0; }

private:
    int fd_ = -1;                    // Linux: inotify's; Windows: 0, watching by listing
    unsigned long long listed_ = 0;  // Windows: a digest of the HID interfaces last listed,
    unsigned long long listed_at_ = 0;  // and when (GetTickCount64)
};
