/*
 * Stands in for the two device operations: each call is first appended to one global record and
 * then answered from the results queued there, so results left over from one run would answer the
 * next.
 */
#include "recording_device_ops.h"

#include "device/device_ops.h"

RecordingDeviceOps recorded_device_ops;

namespace {
// 1 (written) or 0 (no unit), as the test scripted it.
int next_result(CommandReport* report)
{
    int result = 1;
    if (!recorded_device_ops.results.empty()) {
        result = recorded_device_ops.results.front();
        recorded_device_ops.results.erase(recorded_device_ops.results.begin());
    }
    // A queued 0 reports {no_unit, false}, any other value {written, true}.
    if (report != nullptr) *report = {result ? CommandResult::written : CommandResult::no_unit, result != 0};
    return result;
}
}  // namespace

int pelvan_reset(std::int32_t address, CommandReport* report)
{
    recorded_device_ops.calls.push_back({'r', address, 0, 0, 0, 0, 0});
    return next_result(report);
}

int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e, CommandReport* report)
{
    recorded_device_ops.calls.push_back({'o', address, a, b, c, d, e});
    return next_result(report);
}
