#include "token_file_access.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "windows_text.h"

namespace {

// What lets another read the file or put in one of their own.
constexpr ACCESS_MASK kReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                      DELETE | GENERIC_READ | GENERIC_WRITE | GENERIC_ALL;

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// DOMAIN\name where Windows knows it, else the SID's text.
std::string sid_name(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use) && name[0] != L'\0')
        return domain[0] != L'\0' ? utf8_text(domain) + "\\" + utf8_text(name) : utf8_text(name);
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "an account";
    std::string shown = utf8_text(text);
    LocalFree(text);
    return shown;
}

// Empty when the access list lets only the owner, Administrators and SYSTEM
// read or change the file; else who else may.
std::string others_allowed(PSID owner, PACL dacl)
{
    if (dacl == nullptr) return "everyone (the file has no access list)";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Denials only take away; entries for what is created inside do not apply to a file.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kReadOrChange) == 0) continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((owner != nullptr && EqualSid(sid, owner)) || is_well_known(sid, WinBuiltinAdministratorsSid) ||
            is_well_known(sid, WinLocalSystemSid))
            continue;
        return sid_name(sid);
    }
    return "";
}

// Empty when the open file is private, else the line that says it is not.
std::string privacy_fault(HANDLE file, const std::string& named, const std::string& path)
{
    // The open file's own access list, so that it cannot be swapped between
    // the check and the read.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) return "cannot read the access list of " + named + ": " + windows_error_text(got);
    const std::string others = others_allowed(owner, dacl);
    LocalFree(descriptor);
    if (others.empty()) return "";
    return named + " may be read or changed by " + others +
           ": only its owner, Administrators and SYSTEM may (icacls \"" + path +
           "\" /inheritance:r /grant:r \"%USERNAME%:F\" *S-1-5-18:F *S-1-5-32-544:F)";
}

}  // namespace

bool read_service_file(const std::string& path, const char* kind, bool private_only, std::size_t max_bytes,
                       std::string& content, bool& missing, std::string& error)
{
    missing = false;
    const std::string named = std::string("the ") + kind + " " + path;
    const std::wstring wide_path = wide_text(path);
    const HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
        // A folder cannot be opened as a file at all.
        const DWORD attributes = GetFileAttributesW(wide_path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            error = named + " is not a regular file";
        else
            error = std::string("cannot read the ") + kind + " " + path + ": " + windows_error_text(why);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &facts) ||
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        CloseHandle(file);
        error = named + " is not a regular file";
        return false;
    }
    if (private_only) {
        const std::string fault = privacy_fault(file, named, path);
        if (!fault.empty()) {
            CloseHandle(file);
            error = fault;
            return false;
        }
    }
    content.assign(max_bytes, '\0');
    std::size_t length = 0;
    while (length < max_bytes) {
        DWORD read = 0;
        if (!ReadFile(file, &content[length], static_cast<DWORD>(max_bytes - length), &read, nullptr)) {
            const DWORD failure = GetLastError();
            CloseHandle(file);
            error = std::string("cannot read the ") + kind + " " + path + ": " + windows_error_text(failure);
            return false;
        }
        if (read == 0) break;
        length += read;
    }
    CloseHandle(file);
    content.resize(length);
    return true;
}

