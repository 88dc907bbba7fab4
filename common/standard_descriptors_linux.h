// Standard input, output and error that a starter left closed, reopened on
// /dev/null. A program started with one of them closed would otherwise hand
// that descriptor number to the first file it opens (a unit's node, the X
// connection), and whatever a library then writes to "standard error" would
// land in that file.
#pragma once

// Call first in main, before anything opens a descriptor.
void reopen_closed_standard_descriptors();
