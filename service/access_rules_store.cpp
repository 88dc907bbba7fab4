/*
 * Guards one shared pointer to an immutable rule set with a mutex.
 */
#include "access_rules_store.h"

#include <mutex>

namespace {

std::mutex rules_mutex;
std::shared_ptr<const AccessRules> rules_in_force = std::make_shared<const AccessRules>();

}  // namespace

void set_access_rules(const AccessRules& rules)
{
    auto replacement = std::make_shared<const AccessRules>(rules);
    const std::lock_guard<std::mutex> lock(rules_mutex);
    // `replacement` now holds the old rules and outlives the lock, so they are released after the
    // mutex.
    rules_in_force.swap(replacement);
}

std::shared_ptr<const AccessRules> current_access_rules()
{
    const std::lock_guard<std::mutex> lock(rules_mutex);
    return rules_in_force;
}
