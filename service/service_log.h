// The service's log: one line on standard error for each start, stop and
// failed request (the journal keeps it under systemd). No access log.
#pragma once

#include <string>
#include <vector>

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line that any client can cause at will (a refusal, a failed request):
// the first of its `kind` in each interval is written, the others of that
// interval are only counted, and one line says how many when it ends (see
// log_held_back_lines), so that a flood cannot bury the service's own lines.
void log_repeatable(const std::string& kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Says the counts of the intervals that have ended (of every one, when
// `all`: at stop). Called about once a second.
void log_held_back_lines(bool all);

// The bookkeeping behind log_repeatable, apart from the clock and the output.
class RepeatedLines {
public:
    explicit RepeatedLines(double interval_seconds) : interval_(interval_seconds) {}
    // Whether a line of `kind` at `now` (seconds) is written; false: it is counted.
    bool take(const std::string& kind, double now);
    struct HeldBack {
        std::string kind;
        unsigned long count;
        double seconds;  // how long the interval was
    };
    // The kinds whose interval ended by `now` (every one when `all`), with
    // the lines held back in it; each kind starts afresh.
    std::vector<HeldBack> ended(double now, bool all);

private:
    struct Kind {
        std::string kind;
        double since;
        unsigned long held_back;
    };
    double interval_;
    std::vector<Kind> kinds_;
};

// Text that came from the network (a request, a client's name, a topic):
// every byte outside printable ASCII (and the backslash) written as \xNN, cut
// at 200 bytes, so that what a client sent cannot forge lines or pass for
// the operator's words.
std::string log_safe(const std::string& text);
// Text the operator gave (a file or folder name from the options or the
// configuration file, the service's own folders, a topic prefix): as it is,
// UTF-8 letters and backslashes included (C:\ProgramData\pelvan-serve), with
// only control characters and bytes that are not UTF-8 written as \xNN.
std::string log_as_given(const std::string& text);
