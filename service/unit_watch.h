// Tells when a hidraw node comes, goes or changes its access (as udev sets
// it after a unit is plugged in), by watching /dev, so that the service can
// publish the new list of units.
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

private:
    int fd_ = -1;
};
