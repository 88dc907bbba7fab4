# Sourced by the benchmark sessions.
# port_of LOG PATTERN: waits for a line "...127.0.0.1:PORT..." matching
# PATTERN in the log LOG; prints PORT.
port_of() {
  local port
  for _ in $(seq 600); do
    port=$(sed -n "s/.*$2.*127\.0\.0\.1:\([0-9]*\).*/\1/p" "$1" | head -n 1)
    [ -n "$port" ] && { echo "$port"; return; }
    sleep 0.05
  done
  echo "nothing listens: $(cat "$1")" >&2
  return 1
}
