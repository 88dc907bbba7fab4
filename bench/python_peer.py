#!/usr/bin/python3
"""What a user might write in place of pelvan-serve, the Python peer of
bench/serve: Python's standard library alone, a thread per request
(http.server.ThreadingHTTPServer), a lock per unit so that one unit's frames
stay 20 ms apart. POST /v1/request with "0x261,0x55,1,2,0,0": the pause, then
the 9-byte frame written to the unit's hidraw node, found once at start from
sysfs (HID_ID of each hidraw node's hid device). Prints "listening on
127.0.0.1:PORT" once it listens.
Usage: python_peer.py [PORT]"""
import glob
import http.server
import sys
import threading
import time


def unit_nodes():
    """Product id -> /dev/hidrawN for every 10F7 interface."""
    nodes = {}
    for uevent in glob.glob("/sys/class/hidraw/hidraw*/device/uevent"):
        with open(uevent) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        ids = fields.get("HID_ID", "").split(":")  # 0003:000010F7:00000261
        if len(ids) == 3 and int(ids[1], 16) == 0x10F7:
            nodes.setdefault(int(ids[2], 16), "/dev/" + uevent.split("/")[4])
    return nodes


NODES = unit_nodes()
LOCKS = {product: threading.Lock() for product in NODES}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive
    # The head and the body go out in two writes: without this the body waits
    # for the client's delayed acknowledgement of the head, some 40 ms.
    disable_nagle_algorithm = True

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        try:
            fields = [int(x, 16) & 0xFFFFFFFF for x in body.decode().split(",")]
        except ValueError:
            return self.answer(400, b'{"written":false,"reason":"unusable"}')
        product = fields[0] & 0xFFFF
        if self.path != "/v1/request" or len(fields) != 6 or product not in NODES:
            return self.answer(404, b'{"written":false,"reason":"no unit"}')
        frame = bytes([0x00, 0x55, 0xAA, 0x45] + [x & 0xFF for x in fields[1:]])
        with LOCKS[product]:
            time.sleep(0.02)
            with open(NODES[product], "wb", buffering=0) as node:
                node.write(frame)
        self.answer(200, b'{"written":true}')

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 64  # listen()'s backlog; at 5, 16 clients connecting at once wait a second for a retry
    daemon_threads = True


server = Server(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0), Handler)
print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
