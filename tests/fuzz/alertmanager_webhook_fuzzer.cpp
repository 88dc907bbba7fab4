// Fuzzes Alertmanager's webhook from the body to the board: the reader, the
// routes, the signals raised and cleared, and the listings written after.
//
// Input: the body. Checks: a refused body leaves the list of alerts as it was;
// every alert read is counted exactly once; the board keeps its limit, holds
// only alert:FINGERPRINT signals that the routes placed, and its listings are
// valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "json_validity.h"
#include "service/alertmanager_webhook.h"
#include "service/signal_json.h"

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

SignalBoard make_board()
{
    SignalBoard board;
    Scene scene;
    std::string error;
    check(read_scene("red", "0x55,1,2,0,0", scene, error));
    add_scene(board.scenes, scene);
    check(read_scene("all-off", "reset", scene, error));
    add_scene(board.scenes, scene);
    check(set_unit_idle(board.scenes, 0x262, "all-off", error));
    board.limit = 8;
    return board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SignalBoard board = make_board();  // kept across inputs: resolved alerts meet earlier firing ones
    static const std::vector<AlertRoute> routes = {{{{"severity", "critical"}}, 0x261, "red", 90},
                                                   {{{"team", "ops"}, {"severity", "warning"}}, 0x262, "red", 20},
                                                   {{}, 0x262, "all-off", 1}};
    const Alert sentinel{"sentinel", true, {}};
    std::vector<Alert> alerts{sentinel};
    std::string error;
    if (!read_alertmanager_webhook(reinterpret_cast<const char*>(data), size, alerts, error)) {
        check(!error.empty() && alerts.size() == 1 && alerts[0].fingerprint == "sentinel");
        return 0;
    }
    const AlertsApplied applied = apply_alerts(board, routes, alerts, 1700000000000);
    check(applied.raised + applied.resolved + applied.ignored + applied.refused == alerts.size());
    check(board.signals.size() <= board.limit);
    for (const Signal& signal : board.signals) {
        check(signal.name.rfind(kAlertPrefix, 0) == 0);
        check(signal.unit == 0x261 || signal.unit == 0x262);
        std::string why;
        check(check_signal_name(signal.name, why));
    }
    check(is_valid_json(signals_json(board, 1700000000000)));
    check(is_valid_json(units_shown_json(board)));
    return 0;
}
