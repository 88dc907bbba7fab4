// The Linux entry: the arguments form the command tail; a recognised request
// ends the program with exit code 1 before any window exists, anything else
// shows the help window and ends with its result.
#include <cstdlib>

#include "common/standard_descriptors_linux.h"
#include "request/command_tail.h"
#include "request/request.h"
#include "ui/help_window.h"

int main(int argc, char** argv)
{
    reopen_closed_standard_descriptors();
    char* storage = nullptr;
    // carry_out_request lowers the tail in place; the tail lies in `storage`.
    char* command_tail = command_tail_of_arguments(argc, argv, &storage);
    const bool recognised = carry_out_request(command_tail).recognised;
    std::free(storage);
    if (recognised) return 1;
    return run_help_window();
}
