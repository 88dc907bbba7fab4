#include "machine_tag.h"

#include <windows.h>

#include <cwctype>

#include "windows_text.h"

std::string read_machine_tag()
{
    // The 64-bit view: a 32-bit program on 64-bit Windows would otherwise be
    // sent to WOW6432Node, where the value is not.
    wchar_t guid[64] = {};
    DWORD size = sizeof guid;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size) != ERROR_SUCCESS)
        return "";
    std::string tag;
    for (int i = 0; i < 8 && std::iswxdigit(guid[i]); ++i) tag += static_cast<char>(std::towlower(guid[i]));
    return tag.size() == 8 ? tag : "";
}

std::string read_host_name()
{
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
    return utf8_text(name);
}
