// The signals' part of the configuration file: the scenes and each unit's
// idle scene, the watches, Alertmanager's routes and where the state is kept
// (serve_config.h reads them, SIGHUP reads them again).
#pragma once

#include <string>
#include <vector>

#include "alertmanager_webhook.h"
#include "default_paths.h"
#include "scene_table.h"
#include "signal_board.h"

struct SignalSettings {
    SceneTable scenes;              // [scenes], [units.0xNNN] idle
    std::vector<WatchFields> watches; // [watches.NAME]
    std::vector<AlertRoute> routes; // [[alertmanager.routes]], in the file's order
    std::string state_directory = default_state_directory();
};
