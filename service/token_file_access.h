// Reading the service's own files, apart from the platform: those that must
// be private to their owner (the token file, the MQTT password file), with
// the platform's own idea of private, and the configuration file. Linux: a
// mode that grants nothing to group or others. Windows: an access list that
// lets nobody but the file's owner, Administrators and SYSTEM read or change it.
#pragma once

#include <cstddef>
#include <string>

// Reads up to `max_bytes` of the regular file `path` into `content` after
// checking, on the open file, that it is private. False with one line in
// `error` naming the file by its `kind` ("the token file PATH", "the MQTT
// password file PATH"), why, and the command that makes it private.
bool read_private_file(const std::string& path, const char* kind, std::size_t max_bytes, std::string& content,
                       std::string& error);

// Reads up to `max_bytes` of the regular file `path` into `content`, anyone's
// to read. False with one line naming the file by its `kind`, and `missing`
// set when the file (or its folder) is not there.
bool read_regular_file(const std::string& path, const char* kind, std::size_t max_bytes, std::string& content,
                       bool& missing, std::string& error);
