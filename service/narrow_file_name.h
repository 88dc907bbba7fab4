// A name for a file that a library opening it through the C runtime's
// narrow fopen can use: libmosquitto checks the MQTT CA file that way before
// it hands the name to OpenSSL. The service's own names are UTF-8.
#pragma once

#include <string>

// The name to give such a library for the existing file `path`, or false
// with one line in `error` naming the file by its `kind` ("MQTT certificate
// file") and what to do. Linux: `path` itself. Windows: `path` in the ANSI
// code page when it has every letter of it, else its 8.3 short name; either
// only when OpenSSL, which tries a name as UTF-8 before the code page, opens
// the same file by it. The platform's part (_linux.cpp, _win32.cpp).
bool narrow_file_name(const std::string& path, const char* kind, std::string& name, std::string& error);
