#include "recording_device_ops.h"

#include "device/device_ops.h"

RecordingDeviceOps recorded_device_ops;

namespace {
int next_result()
{
    if (recorded_device_ops.results.empty()) return 1;
    const int result = recorded_device_ops.results.front();
    recorded_device_ops.results.erase(recorded_device_ops.results.begin());
    return result;
}
}  // namespace

int pelvan_reset(std::int32_t address)
{
    recorded_device_ops.calls.push_back({'r', address, 0, 0, 0, 0, 0});
    return next_result();
}

int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e)
{
    recorded_device_ops.calls.push_back({'o', address, a, b, c, d, e});
    return next_result();
}
