#include "narrow_file_name.h"

// File names are bytes: the C runtime opens the UTF-8 name as it is.
bool narrow_file_name(const std::string& path, const char*, std::string& name, std::string&)
{
    name = path;
    return true;
}
