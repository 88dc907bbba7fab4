// The access rules in force. The HTTP threads take them once per request;
// a reload (SIGHUP) replaces them as a whole, so a request sees either the
// old rules or the new ones, never a mix.
#pragma once

#include <memory>

#include "http_checks.h"

void set_access_rules(const AccessRules& rules);
// The rules in force; kept alive for as long as the caller holds them.
std::shared_ptr<const AccessRules> current_access_rules();
