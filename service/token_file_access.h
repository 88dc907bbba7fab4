// Reading a file that must be private to its owner (the token file), with
// the platform's own idea of private. Linux: a mode that grants nothing to
// group or others. Windows: an access list that lets nobody but the file's
// owner, Administrators and SYSTEM read or change it.
#pragma once

#include <cstddef>
#include <string>

// Reads up to `max_bytes` of the regular file `path` into `content` after
// checking, on the open file, that it is private. False with one line in
// `error` naming the file (as "the token file PATH"), why, and the command
// that makes it private.
bool read_private_file(const std::string& path, std::size_t max_bytes, std::string& content, std::string& error);
