// The unit's side of a USB HID gadget: records every output report that
// crossed the bus to it, as the gadget function hands them over (one report
// a read), until it is killed.
//
// Usage: hidg_recorder /dev/hidgN RECORDS_FILE
// RECORDS_FILE gets one line per report: its bytes in hex ("55 AA 47 00 00 00 00 00").
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: hidg_recorder /dev/hidgN RECORDS_FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 2;
    }
    FILE* records = std::fopen(argv[2], "a");
    if (records == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    // Larger than any report, so that a report joined to another or cut short would show.
    unsigned char report[256];
    for (;;) {
        const ssize_t length = read(fd, report, sizeof report);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        for (ssize_t i = 0; i < length; ++i) std::fprintf(records, i ? " %02X" : "%02X", report[i]);
        std::fputc('\n', records);
        std::fflush(records);
    }
    return 0;
}
