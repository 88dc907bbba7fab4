/*
 * Reads the machine's tag and host name from the system, giving an empty string on failure.
 */
#include "machine_tag.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

std::string read_machine_tag()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        FILE* file = std::fopen(path, "re");
        if (file == nullptr) continue;
        char id[40] = {};
        const bool read = std::fgets(id, sizeof id, file) != nullptr;
        std::fclose(file);
        std::string tag;
        // Stops at the first character that is no hex digit; a tag left short sends the loop to
        // the next path.
        for (int i = 0; read && i < 8 && std::isxdigit(static_cast<unsigned char>(id[i])); ++i) tag += id[i];
        if (tag.size() == 8) return tag;
    }
    return "";
}

std::string read_host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}
