// The device operations: the common path of every command (send_command,
// write_frame) and the two commands built on it. They alone write a slot's
// open_state.
#pragma once

#include <cstdint>

// What one command did, for a caller that tells someone (the request core).
enum class CommandResult {
    written,       // the frame reached the unit
    no_frames,     // the address takes no frames: nothing was written
    no_unit,       // no unit of the address's slot is open, none was found
    write_failed,  // the unit was open but did not take the frame
};
struct CommandReport {
    CommandResult result;
    bool unit_open;  // the slot held a unit of the address's slot, or the lookup opened one
};

// Pause, lookup on first use, address check, frame, write. 1 when written.
// `report`, when given, gets what happened.
int send_command(std::int32_t address, int code, int a, int b, int c, int d, int e, CommandReport* report = nullptr);

// Writes command_frame to the slot's unit; a failed write closes the slot (its
// open_state becomes 0). Returns the slot's open state after it.
int write_frame(unsigned slot);

// Turns every output of the unit off and returns it to its initial state.
// 1 when the frame was written, 0 otherwise.
int pelvan_reset(std::int32_t address, CommandReport* report = nullptr);

// Sends one output command with the five argument bytes a..e (low 8 bits each).
// Returns the open state of the address's slot after the attempt.
int pelvan_output(std::int32_t address, int a, int b, int c, int d, int e, CommandReport* report = nullptr);
