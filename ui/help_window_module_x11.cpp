// The entry of the help-window module: the one symbol that the program looks up.
#include "help_window.h"
#include "help_window_module.h"

extern "C" __attribute__((visibility("default"))) int pelvan_help_window_main(void* instance, int show_command)
{
    return run_help_window(instance, show_command);
}
