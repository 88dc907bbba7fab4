// The help text for a terminal: where no window can be shown, the 13 lines go
// to standard output in UTF-8, so that a user still learns how to call the program.
#pragma once

void print_help_text();
