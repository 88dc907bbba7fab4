// What became of one request: what the reader made of its text, and what the
// unit did with it. The request core (request.h) fills it; the fronts (the
// command line, pelvan-list, pelvan-serve) take it as it is.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest request text, behind the optional leading "/".
constexpr std::size_t kMaxRequestLength = 99;

// What the reader made of a command tail.
enum class RequestForm {
    unusable,  // no request: nothing is sent (the command line shows its help window)
    reset,     // ADDRESS alone
    output,    // ADDRESS,A,B[,C[,D[,E]]]
};

// Why a command tail is no request, by the reader's own rules.
enum class UnusableReason {
    none,                 // it is a request
    empty,                // nothing (or only one "/")
    too_long,             // longer than kMaxRequestLength
    not_a_reset_address,  // no comma, and the address is not one a reset takes
    no_second_comma,      // a comma, but no second one: an output needs A and B
};

struct RequestReading {
    RequestForm form;
    UnusableReason unusable;   // none unless form is unusable
    std::int32_t address;      // of a reset or an output; -1 otherwise
    std::uint8_t bytes[5];     // a..e of an output, their low 8 bits; zeros for a reset
};

// What became of a request, each with its own answer. The last three come
// from a front that refused it before the core saw it.
enum class RequestResult {
    written,       // the frame reached the unit
    no_unit,       // recognised; no unit with the address is attached (or it does not open)
    no_frames,     // recognised; the address is one that takes no frames (0x361, 0x270, ...)
    write_failed,  // recognised; a unit was found but did not take the frame
    unusable,      // not a request: nothing was sent
    queue_full,    // refused: too many requests wait
    stopping,      // refused: the service is stopping
    denied,        // refused by a front's checks (token, Origin, Host)
};
constexpr int kRequestResultCount = 8;

struct RequestOutcome {
    RequestForm form;
    UnusableReason unusable;  // why, when form is unusable
    bool recognised;          // a reset or output request was recognised and carried out
    bool unit_found;          // the address's slot held a unit, or the lookup opened one
    bool written;             // its frame reached a unit
    RequestResult result;
    std::int32_t address;     // the request's device address (when recognised); -1 otherwise
    char request[112];        // the request text as the reader saw it (lowercased, no leading "/"),
                              // cut with "..." when longer
    char reason[224];         // what happened, in words: left empty by the core, for a front to fill
};
