// pelvan-list: which warning-light units are attached, and can this user reach
// them? Lists every present HID interface whose path holds "vid_10f7", in the
// order in which pelvan-output searches them, with its device address, whether
// pelvan-output can address it and whether it opens for writing. It opens and
// closes units, never writes to one.
//
// The listing goes to standard output; what stops it, to standard error; both
// in the user's language (lister_text.h).
// Exit code 0 when at least one unit that pelvan-output can address opens, 1
// otherwise, 2 for a wrong command line or a listing that could not be written.
// --frame REQUEST reads REQUEST with pelvan-output's own reader and shows the
// frame and the unit that would receive it, writing nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device/command_frame.h"
#include "device/unit_address.h"
#include "device/unit_walk.h"
#include "request/command_tail.h"
#include "request/request.h"
#include "lister_text.h"
#include "open_error_text.h"
#ifndef _WIN32
#include "common/standard_descriptors_linux.h"
#endif

#ifndef PELVAN_VERSION
#define PELVAN_VERSION "unknown"
#endif

namespace {

constexpr int kSomeUnitOpens = 0, kNoUnitOpens = 1, kUsageOrOutputError = 2;

// Every unit of the vendor, one line each; the count of those that
// pelvan-output can address and that open, and of all of them.
struct Tally {
    unsigned reachable = 0, units = 0;
};

void format_unit_address(std::int32_t unit_address, char (&address)[12])
{
    std::snprintf(address, sizeof address, "?");
    if (unit_address >= 0) std::snprintf(address, sizeof address, "0x%03x", static_cast<unsigned>(unit_address));
}

void print_unit(const PresentUnit& unit, void* context)
{
    Tally& tally = *static_cast<Tally*>(context);
    ++tally.units;
    char address[12];
    format_unit_address(unit.address, address);

    if (!takes_frames(unit.address)) {
        print_text(_("unit %-5s  %s  not addressable: pelvan-output writes only to the product ids "
                     "0x0261-0x026F and 0x0281-0x028F\n"),
                   address, unit.path);
        return;
    }
    if (!unit.opens) {
        print_text(_("unit %-5s  %s  does not open: "), address, unit.path);
        print_open_error(unit.open_error, unit.path);
        print_text("\n");
        return;
    }
    ++tally.reachable;
    char note[256] = "";
    if (!unit.reached) {
        std::snprintf(note, sizeof note, "%s", _("; pelvan-output uses the unit with this address listed above"));
    } else if (!in_reset_range(unit.address)) {
        char first[kRangesTextSize], second[kRangesTextSize];
        format_range(kResetRanges[0], first);
        format_range(kResetRanges[1], second);
        std::snprintf(note, sizeof note, _("; output form only (ADDRESS,A,B...): pelvan-output resets only %s and %s"),
                      first, second);
    }
    print_text(_("unit %-5s  %s  opens for writing%s\n"), address, unit.path, note);
}

int print_unit_listing()
{
    Tally tally;
    if (!walk_present_units(print_unit, &tally)) {
        print_error(_("pelvan-list: the HID devices of this machine cannot be listed.\n"));
        return kNoUnitOpens;
    }
    if (tally.units == 0)
        print_text(_("No warning-light unit (USB vendor id 10f7) is attached.\n"));
    else
        print_text(_("Units that open for writing: %u of %u.\n"), tally.reachable, tally.units);
    return tally.reachable > 0 ? kSomeUnitOpens : kNoUnitOpens;
}

// The reader's reason for a request that is none, in the user's words; a
// format that may take the two reset ranges.
const char* unusable_text(UnusableReason reason)
{
    switch (reason) {
    case UnusableReason::too_long: return _("it is longer than 99 bytes");
    case UnusableReason::not_a_reset_address:
        return _("it is neither a reset (ADDRESS alone: %s or %s) nor an output (ADDRESS,A,B[,C[,D[,E]]])");
    case UnusableReason::no_second_comma: return _("an output request needs at least ADDRESS,A,B");
    default: return _("it is empty");
    }
}

// The unit of `address` that the lookup would take, and one that matches but
// does not open (to say why).
struct Receiver {
    std::int32_t address;
    char taker[4096];
    char closed[4096];
    unsigned long open_error;
};

void note_receiver(const PresentUnit& unit, void* context)
{
    Receiver& receiver = *static_cast<Receiver*>(context);
    if (unit.address != receiver.address) return;
    if (unit.reached)
        std::snprintf(receiver.taker, sizeof receiver.taker, "%s", unit.path);
    else if (!unit.opens && receiver.closed[0] == '\0') {
        std::snprintf(receiver.closed, sizeof receiver.closed, "%s", unit.path);
        receiver.open_error = unit.open_error;
    }
}

// --frame REQUEST: the frame that pelvan-output would write for REQUEST and
// the unit that would receive it, read by pelvan-output's own reader;
// nothing is written.
int show_frame(const char* argument)
{
    char tail[1024];
    std::snprintf(tail, sizeof tail, "%s", argument);
    char* command_tail = skip_tail_blanks(tail);
    const RequestReading reading = read_request(command_tail);
    if (reading.form == RequestForm::unusable) {
        char first[kRangesTextSize], second[kRangesTextSize], reason[512];
        format_range(kResetRanges[0], first);
        format_range(kResetRanges[1], second);
        std::snprintf(reason, sizeof reason, unusable_text(reading.unusable), first, second);
        print_error(_("pelvan-list: '%s' is no request: %s.\n"), argument, reason);
        return kUsageOrOutputError;
    }

    char address[kAddressTextSize];
    format_address(reading.address, address);
    if (!takes_frames(reading.address)) {
        char ranges[kRangesTextSize];
        format_ranges(kFrameRanges, ranges);
        print_text(_("Address %s takes no frames (units take them at %s): pelvan-output writes nothing for it.\n"),
                   address, ranges);
        return kNoUnitOpens;
    }

    CommandFrame frame{};
    const std::uint8_t* b = reading.bytes;
    form_command_frame(frame, reading.form == RequestForm::reset ? kResetCode : kOutputCode, b[0], b[1], b[2], b[3], b[4]);
    char bytes[3 * kOutputReportLength] = "";  // "00 55 AA 45 ..."
    for (unsigned index = 0; index < kOutputReportLength; ++index)
        std::snprintf(bytes + 3 * index, sizeof bytes - 3 * index, "%02X%s", frame.bytes[index],
                      index + 1 < kOutputReportLength ? " " : "");
    print_text(reading.form == RequestForm::reset ? _("Frame (reset of %s): %s\n") : _("Frame (output to %s): %s\n"),
               address, bytes);

    Receiver receiver{reading.address, "", "", 0};
    if (!walk_present_units(note_receiver, &receiver)) {
        print_error(_("pelvan-list: the HID devices of this machine cannot be listed.\n"));
        return kNoUnitOpens;
    }
    if (receiver.taker[0] != '\0') {
        print_text(_("Received by: %s\n"), receiver.taker);
        return kSomeUnitOpens;
    }
    if (receiver.closed[0] != '\0') {
        print_text(_("Received by none: %s does not open: "), receiver.closed);
        print_open_error(receiver.open_error, receiver.closed);
        print_text("\n");
    } else {
        print_text(_("Received by none: no unit with address %s is attached.\n"), address);
    }
    return kNoUnitOpens;
}

// --help, --version, --frame, or a wrong command line: what to print and the
// exit code; -1 when there is nothing but the listing to do.
int answer_arguments(int argc, char** argv)
{
    if (argc < 2) return -1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_text(_("Usage: pelvan-list [--help | --version | --frame REQUEST]\n"
                     "Lists the warning-light units (USB vendor id 10f7) attached to this machine,\n"
                     "in the order in which pelvan-output searches them: each unit's address, its\n"
                     "interface path, and whether this user can open it for writing. It opens and\n"
                     "closes units, but never writes to one.\n"
                     "--frame REQUEST shows the 9-byte frame that pelvan-output REQUEST would write\n"
                     "and the unit that would receive it, and writes nothing.\n"
                     "Exit code: 0 when a unit that pelvan-output can address opens for writing\n"
                     "(with --frame: when a unit would receive the frame), 1 when none does, 2 when\n"
                     "the listing could not be written or the command line (or REQUEST) is wrong.\n"));
        return kSomeUnitOpens;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print_text("pelvan-list %s\n", PELVAN_VERSION);
        return kSomeUnitOpens;
    }
    if (std::strcmp(argv[1], "--frame") == 0) {
        if (argc == 3) return show_frame(argv[2]);
        print_error(_("pelvan-list: --frame takes one REQUEST, such as 0x261,0x55,1,2,0,0. See pelvan-list --help.\n"));
        return kUsageOrOutputError;
    }
    print_error(_("pelvan-list: unknown argument '%s'. See pelvan-list --help.\n"), argv[1]);
    return kUsageOrOutputError;
}

}  // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    reopen_closed_standard_descriptors();
#endif
    start_lister_text();
    int status = answer_arguments(argc, argv);
    if (status < 0) status = print_unit_listing();
    if (!finish_lister_text()) {
        print_error(_("pelvan-list: the listing could not be written to standard output.\n"));
        return kUsageOrOutputError;
    }
    return status;
}
