// The order in which udev lists devices: by devpath, compared component by
// component (bytes, unsigned), a component that is a prefix of the other
// first. So "/devices/a/x" sorts before "/devices/a.b" (unlike strcmp, which
// compares '/' with '.'), and "1-10" before "1-2". Empty and "." components
// are not counted, as udev does not count them.
#pragma once

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare_devpaths(const char* a, const char* b);
