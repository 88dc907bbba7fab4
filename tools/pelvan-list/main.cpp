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
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device/hid_platform.h"
#include "device/unit_address.h"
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

// Lists the unit at `path`; `address_taken` marks, per slot, an earlier unit of
// that address that opened, which pelvan-output takes so that it never reaches
// the later ones.
void list_unit(const char* path, bool (&address_taken)[256], Tally& tally)
{
    ++tally.units;
    const std::int32_t unit_address = address_of_interface_path(path);
    char address[8] = "?";
    if (unit_address >= 0) std::snprintf(address, sizeof address, "0x%03x", static_cast<unsigned>(unit_address));

    if (!takes_frames(unit_address)) {
        print_text(_("unit %-5s  %s  not addressable: pelvan-output writes only to the product ids "
                     "0x0261-0x026F and 0x0281-0x028F\n"),
                   address, path);
        return;
    }

    const HidHandle handle = hid_open_path(path);
    if (handle == kNoHidHandle) {
        print_text(_("unit %-5s  %s  does not open: "), address, path);
        print_open_error(hid_last_open_error(), path);
        print_text("\n");
        return;
    }
    hid_close(handle);
    ++tally.reachable;
    const char* note = "";
    if (address_taken[slot_of(unit_address)])
        note = _("; pelvan-output uses the unit with this address listed above");
    else if (!in_reset_range(unit_address))
        note = _("; output form only (ADDRESS,A,B...): pelvan-output resets only 0x261-0x269 and 0x281-0x289");
    address_taken[slot_of(unit_address)] = true;
    print_text(_("unit %-5s  %s  opens for writing%s\n"), address, path, note);
}

// --help, --version, or a wrong command line: what to print and the exit code;
// -1 when there is nothing but the listing to do.
int answer_arguments(int argc, char** argv)
{
    if (argc < 2) return -1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_text(_("Usage: pelvan-list [--help | --version]\n"
                     "Lists the warning-light units (USB vendor id 10f7) attached to this machine,\n"
                     "in the order in which pelvan-output searches them: each unit's address, its\n"
                     "interface path, and whether this user can open it for writing. It opens and\n"
                     "closes units, but never writes to one.\n"
                     "Exit code: 0 when a unit that pelvan-output can address opens for writing,\n"
                     "1 when none does, 2 when the listing could not be written or the command\n"
                     "line is wrong.\n"));
        return kSomeUnitOpens;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print_text("pelvan-list %s\n", PELVAN_VERSION);
        return kSomeUnitOpens;
    }
    print_error(_("pelvan-list: unknown argument '%s'. See pelvan-list --help.\n"), argv[1]);
    return kUsageOrOutputError;
}

int list_units()
{
    HidInterfaceSet* set = hid_get_present_interfaces();
    if (set == nullptr) {
        print_error(_("pelvan-list: the HID devices of this machine cannot be listed.\n"));
        return kNoUnitOpens;
    }
    bool address_taken[256] = {};
    Tally tally;
    for (unsigned index = 0; hid_select_interface(set, index); ++index) {
        char* path = hid_get_interface_path(set);
        if (path == nullptr) continue;
        if (std::strstr(path, kUnitVendorText) != nullptr) list_unit(path, address_taken, tally);
        hid_free_interface_path(path);
    }
    hid_destroy_interface_set(set);

    if (tally.units == 0)
        print_text(_("No warning-light unit (USB vendor id 10f7) is attached.\n"));
    else
        print_text(_("Units that open for writing: %u of %u.\n"), tally.reachable, tally.units);
    return tally.reachable > 0 ? kSomeUnitOpens : kNoUnitOpens;
}

}  // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    reopen_closed_standard_descriptors();
#endif
    start_lister_text();
    int status = answer_arguments(argc, argv);
    if (status < 0) status = list_units();
    if (!finish_lister_text()) {
        print_error(_("pelvan-list: the listing could not be written to standard output.\n"));
        return kUsageOrOutputError;
    }
    return status;
}
