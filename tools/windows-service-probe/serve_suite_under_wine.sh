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
#   - slow clients from eight addresses beside requests held to a second:
#     under Wine the slowest request took 1.3 s.
# Left out of the MQTT suite:
#   - the options refused at start: a password file its group may read is
#     Linux's case (Wine shows no group in the file's access list);
#   - the broker's refusals and ACL beside the allowed requests: the case
#     publishes once the service answers HTTP, and under Wine the service has
#     not yet subscribed to its group's topic by then (the broker's log shows
#     the group's request before the subscription).
# Usage: serve_suite_under_wine.sh LOADER PELVAN-SERVE.exe LIST_HID.exe LINUX-TREE WORK-DIR [serve|mqtt]
set -uo pipefail
loader=$1 exe=$2 list_hid=$3 tree=$4 work=$5 name=${6:-serve}
fail() { echo "FAILED: $*" >&2; exit 1; }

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
    ) ;;
  mqtt)
    suite=$tree/tests/mqtt/mqtt_test
    excluded=(MqttTopics.UnusableOptionsStopTheStart MqttTopics.NoOneWithoutPasswordOrOutsideTheAclSwitchesALight) ;;
  *) fail "no suite $name (serve or mqtt)" ;;
esac
[ -x "$suite" ] && [ -x "$tree/tests/e2e/hidraw_testbed" ] ||
  fail "no $name suite in $tree: cmake --build $tree --target $(basename "$suite") hidraw_testbed"
filter="*-$(IFS=:; echo "${excluded[*]}")"

mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Made once, outside the namespace; Wine's HID bus without SDL, so that it
# takes the emulated hidraw nodes.
if [ ! -f "$WINEPREFIX/.serve-ready" ]; then
  rm -rf "$WINEPREFIX"
  { /usr/lib/wine/wine64 wineboot -i &&
    /usr/lib/wine/wine64 reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f
  } </dev/null >"$work/wineboot.log" 2>&1 || fail "making the Wine prefix (see $work/wineboot.log)"
  wineserver -w
  touch "$WINEPREFIX/.serve-ready"
fi

export WINE_SERVE_LOADER=$loader WINE_SERVE_EXE=$exe WINE_SERVE_LIST_HID=$list_hid WINE_SERVE_WORK=$work
export PELVAN_SERVE_STOP_CAUSE=Ctrl+C
export PELVAN_SERVE_PROGRAM=$(dirname "$(realpath "$0")")/serve_exe_under_wine.sh
rm -f "$work/session"
unshare -n bash -c 'ip link set lo up && exec "$0" --gtest_filter="$1"' "$suite" "$filter"
rc=$?
wineserver -k 2>/dev/null
exit $rc
