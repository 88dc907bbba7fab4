// Device operations that record their calls, for the request reader's tests.
#pragma once

#include <cstdint>
#include <vector>

struct RecordedCall {
    char operation;  // 'r' for a reset, 'o' for an output
    std::int32_t address;
    int a, b, c, d, e;
    bool operator==(const RecordedCall& other) const
    {
        return operation == other.operation && address == other.address && a == other.a && b == other.b &&
               c == other.c && d == other.d && e == other.e;
    }
};

struct RecordingDeviceOps {
    std::vector<RecordedCall> calls;
    std::vector<int> results;  // consumed one per call; 1 once exhausted
};

extern RecordingDeviceOps recorded_device_ops;
