// Files that must survive a crash or a power loss whole (the signals' state,
// state_file.h), apart from the platform.
#pragma once

#include <cstddef>
#include <string>

// Replaces the file `path` in the folder `directory` with `text`: written to
// PATH.new, flushed to the disk, renamed over `path` and the rename made
// durable (Linux: fsync of the folder; Windows: MoveFileExW write-through).
// Whenever the machine stops, `path` holds the old text or the new. False
// with the reason ("cannot flush PATH.new: ..."); the old file is then left
// and no PATH.new remains.
bool replace_file_durably(const std::string& directory, const std::string& path, const std::string& text,
                          std::string& error);

// Reads the regular file `path` (not through a symbolic link on Linux) of at
// most `max_bytes`. No such file: true with `found` false. False with the
// reason ("cannot open PATH: ...", "PATH is not a regular file of at most N MiB").
bool read_whole_file(const std::string& path, std::size_t max_bytes, std::string& text, bool& found, std::string& error);

// Renames `from` to `to` (a name not taken) in `directory`, durably. False
// with the system's words alone, for the caller's sentence.
bool move_file_durably(const std::string& directory, const std::string& from, const std::string& to, std::string& error);

// Whether `path` names a folder (following links).
bool is_folder(const std::string& path);
