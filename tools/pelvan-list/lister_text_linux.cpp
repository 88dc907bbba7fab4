// pelvan-list's words on Linux: gettext under the user's locale, with the
// catalogues looked up next to the program's own file only: in locale/ beside
// it (a build tree), else in the installed tree's share/locale.
#include <libintl.h>
#include <limits.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>

#include "common/program_folder_linux.h"
#include "lister_text.h"

#ifndef PELVAN_LOCALE_DIR
#define PELVAN_LOCALE_DIR "../share/locale"  // relative to the program's folder
#endif

namespace {

constexpr char kTextDomain[] = "pelvan-list";

bool is_folder(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The catalogues' folder, from the program's own path; false when it has none.
bool find_locale_folder(char* folder, std::size_t size)
{
    char program[PATH_MAX];
    if (!get_program_folder(program)) return false;

    const char* const candidates[] = {"locale", PELVAN_LOCALE_DIR};
    for (const char* candidate : candidates) {
        const int written = std::snprintf(folder, size, "%s/%s", program, candidate);
        if (written > 0 && static_cast<std::size_t>(written) < size && is_folder(folder)) return true;
    }
    return false;
}

}  // namespace

void start_lister_text()
{
    std::setlocale(LC_ALL, "");
    char folder[PATH_MAX + 32];
    if (find_locale_folder(folder, sizeof folder)) bindtextdomain(kTextDomain, folder);
    textdomain(kTextDomain);
}

const char* translate(const char* english) { return gettext(english); }

void print_text(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

bool finish_lister_text() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void print_error(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}
