// The token a remote client must present, read from a file that no one but its
// owner may read.
#pragma once

#include <string>

// Reads the token from `path`: a regular file whose mode grants nothing to
// group or others, holding at least 16 printable ASCII characters without
// blanks (a line end after them is dropped). False with one line saying why
// in `error`; the token itself never appears in it.
bool read_token_file(const std::string& path, std::string& token, std::string& error);
