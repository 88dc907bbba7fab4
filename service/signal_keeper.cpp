#include "signal_keeper.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "json_reading.h"
#include "request_queue.h"
#include "service_log.h"
#include "signal_json.h"
#include "state_file.h"
#include "unit_listing.h"

namespace {

// A frame the queue could not take, or one of a unit that failed otherwise
// than by being absent, is tried again this much later; an absent unit gets
// its frame when it appears.
constexpr std::int64_t kQueueFullRetryMs = 100;
constexpr std::int64_t kFailedFrameRetryMs = 1000;
// The longest a webhook body may be (Alertmanager's max_alerts bounds it).
constexpr std::size_t kMaxAlertmanagerBody = 256 * 1024;

// The board and what goes with it, under `board_lock`.
std::mutex board_lock;
SignalBoard board;
std::vector<AlertRoute> routes;
StateStore store;
std::uint64_t written_revision = 0;
bool keeper_running = false;
std::int64_t retry_at_ms = kNever;
std::vector<std::int32_t> absent_units;  // their last frame found no unit: sent again when they appear

// What the device workers and the listing hand the keeper's thread, under
// `wake_lock` (taken after board_lock when both are held, never before).
std::mutex wake_lock;
std::condition_variable wake;
bool woken = false;
bool stopping = false;
std::vector<std::int32_t> failed_units;  // their frame did not reach them
std::thread keeper;

std::int64_t now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void wake_keeper()
{
    std::lock_guard<std::mutex> hold(wake_lock);
    woken = true;
    wake.notify_one();
}

struct FrameJob {
    std::int32_t unit;
};

// On a device worker: a frame that did not reach its unit is sent again
// (the keeper's thread forgets it was sent).
void on_frame_done(void* context, const RequestOutcome& outcome)
{
    auto* job = static_cast<FrameJob*>(context);
    if (!outcome.written) {
        std::lock_guard<std::mutex> hold(wake_lock);
        failed_units.push_back(outcome.result == RequestResult::no_unit ? ~job->unit : job->unit);
        woken = true;
        wake.notify_one();
    }
    delete job;
}

// Hands every unit whose scene changed its frame (board_lock held). The
// queue keeps each unit's frames in order, and they are handed out in the
// board's order since the lock is held.
void send_changes()
{
    if (!keeper_running) return;
    for (const UnitShown& shown : take_changes(board)) {
        if (shown.tail.empty()) continue;
        if (std::find(absent_units.begin(), absent_units.end(), shown.unit) != absent_units.end()) {
            forget_sent(board, shown.unit);
            continue;
        }
        auto* job = new FrameJob{shown.unit};
        const SubmitStatus status = submit_request(shown.tail.data(), shown.tail.size(), on_frame_done, job);
        if (status == SubmitStatus::kQueued) continue;
        delete job;
        forget_sent(board, shown.unit);
        if (status == SubmitStatus::kQueueFull) retry_at_ms = std::min(retry_at_ms, now_ms() + kQueueFullRetryMs);
    }
}

// Writes the state when the board changed since the last write (board_lock
// held). False with the reason when it could not be written.
bool keep_state(std::int64_t now, std::string& error)
{
    if (board.revision == written_revision) return true;
    if (!write_state(store, board, now, error)) {
        log_repeatable("state write failures", "the signals could not be kept: %s", log_as_given(error).c_str());
        return false;
    }
    written_revision = board.revision;
    return true;
}

// Expiries and missed watches up to now, kept and shown (board_lock held).
void settle(std::int64_t now)
{
    advance_board(board, now);
    std::string error;
    keep_state(now, error);
    send_changes();
}

Answer refused(unsigned status, const std::string& reason)
{
    Answer answer = error_answer(status, reason.c_str());
    answer.reason = "";
    return answer;
}

Answer json_answer(const Json& body)
{
    Answer answer;
    answer.body = json_text(body) + "\n";
    return answer;
}

Json shown_json(const UnitShown& shown)
{
    return Json{{"unit", unit_text(shown.unit)},
                {"signal", shown.signal.empty() ? Json(nullptr) : Json(shown.signal)},
                {"scene", shown.scene}};
}

// A change made to the board by `change` (board_lock held), kept before it
// is answered. Its frames are handed to the queue first: the worker's pause
// before a frame then overlaps the write of the state, and a crash between
// the two leaves a state that the next start sends again. When the state
// cannot be written the change is undone whole, its frames followed by the
// old scenes, and refused with 500.
template <typename Change>
Answer changed_and_kept(std::int64_t now, Change change)
{
    advance_board(board, now);
    const SignalBoard before = board;
    Answer answer = change();
    if (answer.status != 200) return answer;
    send_changes();
    std::string error;
    if (!keep_state(now, error)) {
        const std::vector<UnitShown> sent = board.sent;
        board = before;
        board.sent = sent;
        send_changes();
        return refused(500, "the change was not made: the state directory cannot keep it (" + error + ")");
    }
    return answer;
}

unsigned counted_signals()
{
    unsigned count = 0;
    for (const Signal& signal : board.signals) count += signal.name.rfind(kWatchPrefix, 0) != 0;
    return count;
}

// On the listing's thread. The first listing is taken as the keeper starts:
// only the units its frames did not find are sent again then.
void unit_appeared(std::int32_t unit, bool first_listing)
{
    {
        std::lock_guard<std::mutex> hold(board_lock);
        const auto absent = std::find(absent_units.begin(), absent_units.end(), unit);
        if (first_listing && absent == absent_units.end()) return;
        if (absent != absent_units.end()) absent_units.erase(absent);
        forget_sent(board, unit);
        settle(now_ms());
    }
    wake_keeper();
}

void run_keeper()
{
    for (;;) {
        std::vector<std::int32_t> failed;
        {
            std::int64_t deadline;
            {
                std::lock_guard<std::mutex> hold(board_lock);
                deadline = std::min(next_deadline(board), retry_at_ms);
            }
            std::unique_lock<std::mutex> hold(wake_lock);
            const auto until = [&] { return woken || stopping; };
            if (deadline == kNever)
                wake.wait(hold, until);
            else
                wake.wait_for(hold, std::chrono::milliseconds(std::max<std::int64_t>(0, deadline - now_ms())), until);
            if (stopping) return;
            woken = false;
            failed.swap(failed_units);
        }
        std::lock_guard<std::mutex> hold(board_lock);
        const std::int64_t now = now_ms();
        for (const std::int32_t entry : failed) {
            // A forgotten unit's tail differs from every other, so the next
            // take_changes hands it out again; an absent unit (~unit) waits
            // until it appears. One its frame missed that the listing has
            // since seen appear (it is plugged in as the service starts, or
            // opens a moment late) is not told of again: it is tried again.
            const std::int32_t unit = entry < 0 ? ~entry : entry;
            forget_sent(board, unit);
            if (entry >= 0 || unit_listed_present(unit))
                retry_at_ms = std::min(retry_at_ms, now + kFailedFrameRetryMs);
            else if (std::find(absent_units.begin(), absent_units.end(), unit) == absent_units.end())
                absent_units.push_back(unit);
        }
        if (retry_at_ms <= now) retry_at_ms = kNever;
        settle(now);
    }
}

bool apply_settings(SignalBoard& target, std::vector<AlertRoute>& target_routes, const SignalSettings& settings,
                    std::int64_t now, std::string& error)
{
    target.scenes = settings.scenes;
    if (!set_watches(target, settings.watches, now, error)) return false;
    target_routes = settings.routes;
    return true;
}

}  // namespace

bool start_signal_keeper(const SignalSettings& settings, std::string& error)
{
    const std::int64_t now = now_ms();
    {
        std::lock_guard<std::mutex> hold(board_lock);
        board = SignalBoard{};
        if (!apply_settings(board, routes, settings, now, error)) return false;
        store = StateStore{};
        store.directory = settings.state_directory;
        const StateLoad load = load_state(store, board, now);
        if (!load.valid)
            log_line("the state file in %s is not valid (%s): starting with no signals; it is kept as %s",
                     log_as_given(store.directory).c_str(), log_safe(load.problem).c_str(),
                     log_as_given(load.kept_as).c_str());
        else if (load.found)
            log_line("signals restored from %s: %u (%u expired while stopped)", log_as_given(store.directory).c_str(),
                     load.restored, load.expired);
        for (const std::string& dropped : load.dropped) log_line("signal not restored: %s", log_safe(dropped).c_str());
        // Written again only when signals were passed over: a state without
        // them is the one to keep.
        written_revision = load.dropped.empty() && load.expired == 0 ? board.revision : ~0ULL;
        keeper_running = true;
        settle(now);
    }
    {
        std::lock_guard<std::mutex> hold(wake_lock);
        stopping = false;
        woken = false;
    }
    keeper = std::thread(run_keeper);
    set_unit_appeared_hook(unit_appeared);
    return true;
}

bool reload_signal_settings(const SignalSettings& settings, std::string& error)
{
    std::lock_guard<std::mutex> hold(board_lock);
    const std::int64_t now = now_ms();
    advance_board(board, now);
    SignalBoard next = board;
    std::vector<AlertRoute> next_routes;
    if (!apply_settings(next, next_routes, settings, now, error)) return false;
    for (const Signal& signal : next.signals) {
        if (signal.name.rfind(kWatchPrefix, 0) == 0) continue;
        std::string why;
        if (!check_signal_target(next, signal.unit, signal.scene, signal.priority, why)) {
            error = "the signal " + signal.name + " would be left without its scene: " + why;
            return false;
        }
    }
    board = next;
    routes = next_routes;
    std::string ignored;
    keep_state(now, ignored);
    send_changes();
    wake_keeper();
    return true;
}

void stop_signal_keeper()
{
    set_unit_appeared_hook(nullptr);
    {
        std::lock_guard<std::mutex> hold(wake_lock);
        stopping = true;
        wake.notify_one();
    }
    if (keeper.joinable()) keeper.join();
    std::lock_guard<std::mutex> hold(board_lock);
    keeper_running = false;
}

Answer put_signal(const std::string& name, const char* body, std::size_t length)
{
    std::string error;
    if (!check_signal_name(name, error)) return refused(400, error);
    SignalFields fields;
    if (!read_signal_body(body, length, fields, error)) return refused(400, error);
    Answer answer;
    {
        std::lock_guard<std::mutex> hold(board_lock);
        const std::int64_t now = now_ms();
        answer = changed_and_kept(now, [&] {
            if (find_signal(board, name) == nullptr && name.rfind(kWatchPrefix, 0) != 0 &&
                counted_signals() >= board.limit)
                return refused(409, "there are " + std::to_string(board.limit) +
                                        " signals already, the most the service keeps; clear some first");
            std::string why;
            if (!raise_signal(board, name, fields, now, why)) return refused(422, why);
            return Answer{};
        });
        if (answer.status == 200) {
            const Signal* signal = find_signal(board, name);
            Json out{{"name", name}, {"unit", unit_text(signal->unit)}, {"scene", signal->scene},
                     {"priority", signal->priority},
                     {"expires_in", signal->expires_ms == kNever ? Json(nullptr)
                                                                 : Json((signal->expires_ms - now + 999) / 1000)},
                     {"shown", shown_json(shown_on(board, signal->unit))}};
            answer = json_answer(out);
        }
    }
    wake_keeper();
    return answer;
}

Answer delete_signal(const std::string& name)
{
    std::string error;
    if (!check_signal_name(name, error)) return refused(400, error);
    Answer answer;
    {
        std::lock_guard<std::mutex> hold(board_lock);
        std::int32_t unit = -1;
        answer = changed_and_kept(now_ms(), [&] {
            if (const Signal* signal = find_signal(board, name)) unit = signal->unit;
            std::string why;
            switch (clear_signal(board, name, why)) {
            case ClearResult::cleared: return Answer{};
            case ClearResult::not_found: return refused(404, "no signal named " + name + " is active");
            case ClearResult::refused: return refused(409, why);
            }
            return refused(500, "unknown result");
        });
        if (answer.status == 200)
            answer = json_answer(Json{{"name", name}, {"cleared", true}, {"shown", shown_json(shown_on(board, unit))}});
    }
    wake_keeper();
    return answer;
}

Answer list_signals()
{
    std::lock_guard<std::mutex> hold(board_lock);
    const std::int64_t now = now_ms();
    settle(now);
    Answer answer;
    answer.body = signals_json(board, now);
    return answer;
}

Answer list_watches()
{
    std::lock_guard<std::mutex> hold(board_lock);
    settle(now_ms());
    Answer answer;
    answer.body = watches_json(board);
    return answer;
}

Answer beat(const std::string& watch)
{
    Answer answer;
    {
        std::lock_guard<std::mutex> hold(board_lock);
        answer = changed_and_kept(now_ms(), [&] {
            std::string why;
            if (!beat_watch(board, watch, now_ms(), why)) return refused(404, why);
            return Answer{};
        });
        if (answer.status == 200) answer = json_answer(Json{{"watch", watch}, {"beat", true}});
    }
    wake_keeper();
    return answer;
}

Answer take_alertmanager(const char* body, std::size_t length)
{
    if (length > kMaxAlertmanagerBody) return refused(413, "the webhook's body is longer than 256 kB; lower max_alerts");
    std::vector<Alert> alerts;
    std::string error;
    if (!read_alertmanager_webhook(body, length, alerts, error)) return refused(400, error);
    Answer answer;
    {
        std::lock_guard<std::mutex> hold(board_lock);
        AlertsApplied applied;
        answer = changed_and_kept(now_ms(), [&] {
            applied = apply_alerts(board, routes, alerts, now_ms());
            return Answer{};
        });
        if (answer.status == 200) {
            Json out{{"raised", applied.raised}, {"resolved", applied.resolved}, {"ignored", applied.ignored},
                     {"refused", applied.refused}};
            if (!applied.first_refusal.empty()) out["first_refusal"] = applied.first_refusal;
            answer = json_answer(out);
        }
    }
    wake_keeper();
    return answer;
}

Answer take_signal_message(const std::string& topic, const char* payload, std::size_t length, bool& handled)
{
    handled = true;
    static const std::string signals = "signals/", watches = "watches/", beat_end = "/beat";
    if (topic.compare(0, signals.size(), signals) == 0) {
        const std::string name = topic.substr(signals.size());
        return length == 0 ? delete_signal(name) : put_signal(name, payload, length);
    }
    if (topic.compare(0, watches.size(), watches) == 0 && topic.size() > watches.size() + beat_end.size() &&
        topic.compare(topic.size() - beat_end.size(), beat_end.size(), beat_end) == 0)
        return beat(topic.substr(watches.size(), topic.size() - watches.size() - beat_end.size()));
    handled = false;
    return refused(404, "no such topic");
}

std::vector<UnitShown> shown_now()
{
    std::lock_guard<std::mutex> hold(board_lock);
    settle(now_ms());
    return units_shown(board);
}

std::string keeper_metrics_text()
{
    std::lock_guard<std::mutex> hold(board_lock);
    settle(now_ms());
    return signal_metrics_text(board) + state_metrics_text(store);
}
