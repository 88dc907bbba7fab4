#!/usr/bin/env bash
# One measurement of pelvan-serve (bench/serve), inside the testbed (every
# process under its preload) or in the VM suite's guest, on 16 units
# (0x261-0x26F, 0x281) already present. Starts a broker on loopback, the
# service (HTTP and MQTT), the Python peer and one pelvan-serve per unit, each
# on a free port; runs serve_bench and mqtt_burst against them; stops them all.
# Writes serve_bench's and mqtt_burst's lines to $BENCH_OUT. With
# BENCH_SIGNALS=1 the latency run also raises a signal on 0x261 (scenes red
# and green in turn), the moments of its PUTs in $BENCH_OUT.starts.
# Set by the caller: BENCH_SERVE BENCH_BENCH BENCH_OURS BENCH_FLOOR BENCH_PEER
# BENCH_BURST BENCH_NODE (0x261's node) BENCH_ROUNDS BENCH_WARMUP
# BENCH_MULTI_ROUNDS BENCH_PER_CLIENT BENCH_MQTT_ROUNDS BENCH_MQTT_MESSAGES BENCH_OUT.
set -euo pipefail
work=$BENCH_OUT.d
rm -rf "$work" && mkdir -p "$work"
units=(261 262 263 264 265 266 267 268 269 26a 26b 26c 26d 26e 26f 281)
pids=()
trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/port_of.sh"

broker_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  [ "$(id -u)" -eq 0 ] && echo "user root"
  echo "allow_anonymous true"
  echo "persistence false"
  echo "max_queued_messages 5000"
  echo "set_tcp_nodelay true"
  echo "log_dest stderr"
  echo "listener $broker_port 127.0.0.1"
} >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" 2>"$work/broker.log" &
pids+=($!)
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null && break; sleep 0.05; done

# Two scenes for the signal; its state kept in the work folder, flushed as always.
printf '[scenes]\nred = "0x55,1,2,0,0"\ngreen = "0x55,2,0,0,0"\n' >"$work/signals.toml"
chmod 0600 "$work/signals.toml"
mkdir -p "$work/state"
"$BENCH_SERVE" --listen 127.0.0.1:0 --mqtt "mqtt://127.0.0.1:$broker_port" --mqtt-prefix pelvan/bench \
  --config "$work/signals.toml" --state-directory "$work/state" 2>"$work/serve.log" &
service_pid=$!
pids+=($service_pid)
/usr/bin/python3 "$BENCH_PEER" >"$work/peer.log" 2>&1 &
peer_pid=$!
pids+=($peer_pid)
for u in "${units[@]}"; do
  "$BENCH_SERVE" --listen 127.0.0.1:0 2>"$work/serve-$u.log" &
  pids+=($!)
done
service="http://127.0.0.1:$(port_of "$work/serve.log" "started, listening on")/v1/request"
peer="http://127.0.0.1:$(port_of "$work/peer.log" "listening on")/v1/request"
declare -A each
for u in "${units[@]}"; do each[$u]="http://127.0.0.1:$(port_of "$work/serve-$u.log" "started, listening on")/v1/request"; done
tail="0x261,0x55,1,2,0,0"
if [ "${BENCH_SIGNALS:-}" == 1 ]; then
  export BENCH_SIGNAL_URL=${service%/request}/signals/bench BENCH_SIGNAL_SCENES="red green"
  export BENCH_SIGNAL_STARTS=$BENCH_OUT.starts
fi

"$BENCH_BENCH" latency "$BENCH_ROUNDS" "$BENCH_WARMUP" "$service" "$peer" -- "$BENCH_OURS" "$tail" \
  -- "$BENCH_FLOOR" "$BENCH_NODE" >"$BENCH_OUT"

# The multi-unit rates: a keep-alive client a unit, round after round, the
# three candidates in rotating order.
candidates=(service peer each)
targets() {  # CANDIDATE UNITS: the URL and request of each client
  local u
  for u in "${units[@]:0:$2}"; do
    case $1 in
      service) echo "$service" ;;
      peer) echo "$peer" ;;
      each) echo "${each[$u]}" ;;
    esac
    echo "0x$u,0x55,1,2,0,0"
  done
}
for round in $(seq 0 $((BENCH_MULTI_ROUNDS - 1))); do
  for slot in 0 1 2; do
    c=${candidates[$(((round + slot) % 3))]}
    for n in 8 16; do
      mapfile -t args <<<"$(targets "$c" "$n")"  # no /dev/fd in the guest for < <(...)
      "$BENCH_BENCH" rate "$c-$n" "$BENCH_PER_CLIENT" "${args[@]}" >>"$BENCH_OUT"
    done
  done
done
# One unit, 4 clients at once, 200 requests, as a monitoring system and a CI
# job or two might ask.
for c in service peer; do
  url=$service
  [ "$c" == peer ] && url=$peer
  "$BENCH_BENCH" rate "$c-1" 50 "$url" "$tail" "$url" "$tail" "$url" "$tail" "$url" "$tail" >>"$BENCH_OUT"
done
for _ in $(seq "$BENCH_MQTT_ROUNDS"); do
  "$BENCH_BURST" 127.0.0.1 "$broker_port" pelvan/bench 8 "$BENCH_MQTT_MESSAGES" >>"$BENCH_OUT"
done
"$BENCH_BENCH" rss "$service_pid" >>"$BENCH_OUT"
"$BENCH_BENCH" rss "$peer_pid" | sed 's/^rss/rss-peer/' >>"$BENCH_OUT"
