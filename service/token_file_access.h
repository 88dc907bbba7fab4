// Reading the service's own files, apart from the platform: those that must
// be private to their owner (the token file, the MQTT password file), with
// the platform's own idea of private, and the configuration file. Linux: a
// mode that grants nothing to group or others. Windows: an access list that
// lets nobody but the file's owner, Administrators and SYSTEM read or change it.
#pragma once

#include <cstddef>
#include <string>

// Reads up to `max_bytes` of the regular file `path` into `content`, after
// checking on the open file that it is private when `private_only`. False
// with one line in `error` naming the file by its `kind` ("the token file
// PATH", "the MQTT password file PATH") and why (for a file that is not
// private, the command that makes it so), and `missing` set when the file
// (or its folder) is not there. The platform's part (_linux.cpp, _win32.cpp).
bool read_service_file(const std::string& path, const char* kind, bool private_only, std::size_t max_bytes,
                       std::string& content, bool& missing, std::string& error);

// A file that must be private: the token file, the MQTT password file.
inline bool read_private_file(const std::string& path, const char* kind, std::size_t max_bytes, std::string& content,
                              std::string& error)
{
    bool missing = false;
    return read_service_file(path, kind, true, max_bytes, content, missing, error);
}

// A file anyone may read: the configuration file, a CA file.
inline bool read_regular_file(const std::string& path, const char* kind, std::size_t max_bytes, std::string& content,
                              bool& missing, std::string& error)
{
    return read_service_file(path, kind, false, max_bytes, content, missing, error);
}
