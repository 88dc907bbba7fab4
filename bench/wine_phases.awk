# Where a request's time goes inside pelvan-serve.exe under Wine, from a
# `perf trace -T` of the exe's process (bench/serve-wine with
# BENCH_WINE_TRACE=1). Each request, from its read on the connection to its
# answer's send, in three phases: to the worker's wake byte on the HTTP
# library's socket pair (the pause and the write), to the event thread's
# read of that byte, and to the answer's send; and the wineserver requests
# (writes to a thread's request pipe: every write but to standard output and
# error) of all its threads meanwhile. A /healthz exchange (no wake byte
# between read and send) is not counted, nor the first SKIP requests (-v
# skip=N: the warm-up, whose first request opens the unit).
# Prints: phase MEDIAN Q1 Q3 (ms), and "server-requests MEDIAN MIN MAX".
function value(line) { sub(/.*= /, "", line); return line + 0 }
/ recvmsg\(fd: / && value($0) > 100 { start = $1; state = 1; requests = 0; next }
state >= 1 && / writev?\(fd: / && !/ writev?\(fd: [12][,<)]/ { ++requests }
state == 1 && / sendmsg\(fd: / && value($0) == 1 { wake = $1; state = 2; next }
state == 1 && / sendmsg\(fd: / && value($0) > 100 { state = 0; next }
state == 2 && / recvmsg\(fd: / && value($0) == 1 { woken = $1; state = 3; next }
state == 3 && / sendmsg\(fd: / && value($0) > 100 {
  state = 0
  if (++seen <= skip) next
  ++n; to_wake[n] = wake - start; to_woken[n] = woken - wake; to_answer[n] = $1 - woken; whole[n] = $1 - start
  server[n] = requests
}
function sort(a, count,   i, j, v) { for (i = 2; i <= count; ++i) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; --j) a[j + 1] = a[j]; a[j + 1] = v } }
function show(name, a) { sort(a, n); printf "%s %.2f %.2f %.2f\n", name, a[int((n + 1) / 2)], a[int(n / 4) + 1], a[int((3 * n + 3) / 4)] }
END {
  if (n == 0) { print "no request found in the trace" > "/dev/stderr"; exit 1 }
  show("pause-and-write", to_wake); show("wake-to-event-thread", to_woken); show("event-thread-to-answer", to_answer)
  show("read-to-answer", whole)
  sort(server, n); printf "server-requests %d %d %d\n", server[int((n + 1) / 2)], server[1], server[n]
}
