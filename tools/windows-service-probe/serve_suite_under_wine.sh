#!/usr/bin/env bash
# A suite that starts pelvan-serve (the serve suite, or the MQTT suite with its
# real mosquitto broker, TLS included), its cases that do not concern systemd
# or Linux's own paths run unchanged against pelvan-serve.exe under Wine: the
# Linux tree's suite (native) starts serve_exe_under_wine.sh where it would
# start pelvan-serve, on its emulated hidraw units, all of it in a network
# namespace of its own with loopback alone.
#
# Both stop signals reach pelvan-serve.exe as Ctrl+C (the stop case is told).
# Left out of the serve suite, with why:
#   - systemd's sockets, SIGHUP's reloads: Windows has neither (the service
#     manager's paramchange is the platform probe's);
#   - unit paths, counts of node opens and of writes to a node held open
#     after its unit is gone: Windows names interfaces its own way, and Wine's
#     HID bus holds each node open for every program and closes it when the
#     unit goes (a unit unplugged and plugged in again gets its frames, and
#     the signal it should show, all the same: only those counts differ);
#   - the token file's mode (the platform probe checks its access list), and
#     descriptors and memory read from /proc: Linux's own;
#   - slow clients from eight addresses beside requests held to a second
#     (three under Wine): each of the 1,040 connections is a thread of its
#     own there, and on two cores the slowest request took 3.9 s;
#   - a stop with every unit's queue full: the case needs 576 connections
#     taken while eight queues of 32 requests still wait, and under Wine
#     taking them lasts longer than the queues (0.64 s) take to empty, so
#     that the stop finds them empty (the MQTT suite's stop in the middle
#     of a burst shows that what was taken is carried out).
# Left out of the MQTT suite:
#   - the options refused at start: a password file its group may read is
#     Linux's case (Wine shows no group in the file's access list).
# Usage: [GTEST_FILTER=PATTERN] serve_suite_under_wine.sh LOADER PELVAN-SERVE.exe LIST_HID.exe LINUX-TREE WORK-DIR [serve|mqtt]
set -uo pipefail
loader=$1 exe=$2 list_hid=$3 tree=$4 work=$5 name=${6:-serve}
fail() { echo "FAILED: $*" >&2; exit 1; }
source "$(dirname "$0")/wine_session.sh"

case $name in
  serve)
    suite=$tree/tests/serve/serve_test
    excluded=(
      Serve.ServesTheSocketSystemdPasses Serve.SighupReloadsTheTokenAndTheConfiguration
      Serve.ReloadKeepsTheTokenOfARemoteSocket ServeSignals.SighupTakesNewScenesAndRefusesToOrphanASignal
      Serve.ManyRequestsShareOneLookup Serve.FailedOutputIsRetriedThroughANewOpen
      Serve.FailedResetIsAnsweredAsFailedAndTheNextRequestReopens Serve.UnitsListsEveryUnitWithItsFacts
      Serve.UnplugAndReplugNeedNoRestart ServeSignals.UnitPluggedInAgainIsSentWhatItShouldShow
      Serve/StartErrors.AreOneClearLine/token_file_readable_by_others
      Serve.TenThousandRequestsLeaveNoDescriptorOrMemoryBehind
      Serve/SlowCrowds.LeaveAClientElsewhereServed/eight_addresses_130_each
      ServeParallel.StopsWithEveryUnitsQueueFullAndCarriesOutAllItTook
    ) ;;
  mqtt)
    suite=$tree/tests/mqtt/mqtt_test
    excluded=(MqttTopics.UnusableOptionsStopTheStart) ;;
  *) fail "no suite $name (serve or mqtt)" ;;
esac
[ -x "$suite" ] && [ -x "$tree/tests/e2e/hidraw_testbed" ] ||
  fail "no $name suite in $tree: cmake --build $tree --target $(basename "$suite") hidraw_testbed"
# GTEST_FILTER, when set, picks among the cases run (one case while working on it).
filter="${GTEST_FILTER:-*}-$(IFS=:; echo "${excluded[*]}")"

in_own_namespace "$work" "$loader" "$(realpath "$exe")" "$(realpath "$list_hid")" "$tree" "$work" "$name"

export WINE_SERVE_LOADER=$loader WINE_SERVE_EXE=$exe WINE_SERVE_LIST_HID=$list_hid WINE_SERVE_WORK=$work
export PELVAN_SERVE_STOP_CAUSE=Ctrl+C
export PELVAN_SERVE_PROGRAM=$(dirname "$(realpath "$0")")/serve_exe_under_wine.sh
# The MQTT cases' brokers in this run's folder, not in the Linux tree's,
# where that tree's own cases and the other word size's run at the same time.
export MQTT_SUITE_WORK_DIR=$work/cases
# Wine's HID bus opens a unit's node as soon as udev announces it.
export HIDRAW_TESTBED_UDEV_FOLLOWER=1
# A deadline that only waits for the service (a request answered within a
# second beside hostile clients, a message within 10 s) is three times as
# long: under Wine, and beside other suites, the exe is that much slower.
export PELVAN_TEST_DEADLINE_FACTOR=${PELVAN_TEST_DEADLINE_FACTOR:-3}
# The prefix is shared with the other service tests: no settings, state or
# log of theirs where pelvan-serve.exe looks by default. Only the failed
# cases are told, whole: in a long run's log they are what is read.
run_cases() {
  rm -rf "$WINEPREFIX/drive_c/ProgramData/pelvan-serve" "$work/session"
  "$suite" --gtest_filter="$1" --gtest_brief=1
}
first_run=$work/first-run.log
run_cases "$filter" 2>&1 | tee "$first_run"
status=${PIPESTATUS[0]}
[ "$status" = 0 ] && exit 0
# The cases that failed are run once more, by themselves. Wine under load
# has failed cases for causes of its own (a unit its HID bus never listed,
# a program start that could not map its memory: both are worked around
# now, in wine_session.sh and serve_exe_under_wine.sh), and the native
# suite runs every one of these cases without a second try. Both runs are
# in the log. A run that names no failed case (a crash, a hang) is not
# repeated.
failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\) ([0-9]* ms)$/\1/p; s/^\[  FAILED  \] \([^ ,]*\), where .*/\1/p' "$first_run" |
           sort -u | paste -sd: -)
[ -n "$failed" ] || exit "$status"
echo "under Wine these cases failed; they are run once more: $failed"
run_cases "$failed" || exit
echo "passed when run again under Wine: $failed"
