/*
 * Passes the reason through "%s", so a percent sign in a path prints literally.
 */
#include "common/open_failure.h"
#include "lister_text.h"
#include "open_error_text.h"

void print_open_error(unsigned long error, const char* path)
{
    char reason[8192];
    describe_open_failure(error, path, translate, reason, sizeof reason);
    print_text("%s", reason);
}
