#!/usr/bin/env python3
"""Stand-in for the Internet relay, for tests only.

Written from the relay's protocol description alone, with Python's standard
library, so that it shares no code with the program's frame and message code.

Usage: relay_standin.py CONFIG_JSON

CONFIG_JSON is a JSON object:
  {"relays": [ {relay options}, ... ],      one relay per entry
   "books":  {name: {book values}, ...}}    books every relay knows without a dock

Relay options (all optional but "host"):
  host       address to listen on (port 95, plus an "MP" and a "TP" port chosen
             by the system on the same address)
  lookup     how look-ups (104) are answered:
               "answer"    code 1 with the book's values (default)
               "silent"    never
               "late"      after delay_ms
               "malformed" code 1 whose payload is not JSON
               "nolp"      code 1 without "LP"
               "version"   code 1 whose "V" is the option "version"
               "othercode" code 24 instead of code 1
               "close"     close the connection
  delay_ms   delay of "late" (default 3000)
  version    "V" sent by "version" (default "1.1")
  mp         false: the look-up answer names no "MP"
  probe      probe answer (default "1"; "silent": none)
  probe_delay_ms  delay before the probe answer (default 0)
  tp         true: the dock answer names "TP"
  tp_port    the port it names (default: its own "TP" port)
  relayed    how relayed connections (at "MP") behave:
               "forward"   forward envelopes (default)
               "minus100"  answer the login with an envelope of code -100
               "bare100"   answer the login with a bare frame of code -100
               "silent"    swallow everything
  heartbeat  "answer" (default) or "silent"
  gone       "tell": when a relayed connection that reached a docked book
             ends, the book gets a bare frame 105 (second code 105) with its
             key; default: it is told nothing
  newips     how address announcements (109) are answered: "answer" (default)
             or "silent"

Book values: "V", "LP", "FP", "L4", "L6" as the look-up answer carries them,
and optionally "bridge": a local-network port of a served book on 127.0.0.1.
A relayed client of a bridged book is carried to that port as a client on the
local network (login, requests and goodbye unwrapped, answers wrapped in 106),
so relayed traffic reaches a served book that has no relay link of its own.

Commands, one JSON object per line on stdin:
  {"cmd": "set", "relay": i, "key": k, "value": v}   change a relay option
  {"cmd": "book", "name": n, "values": {...}}        add or replace a book
  {"cmd": "drop", "relay": i, "key": k}              close relayed connections
                                                     (with "key", only that one)
  {"cmd": "inject", "relay": i, "name": n, "frames": [{"pn", "code", "code2",
   "key", "data" (Base64)}, ...], "split": k}        send the frames to the docked
                                                     book n in one write (with
                                                     "split", the first k bytes,
                                                     then the rest 200 ms later);
                                                     a frame's "block" (Base64),
                                                     when given, is sent in place
                                                     of the packed data
  {"cmd": "kick", "relay": i, "name": n}             close the book's connection
  {"cmd": "quit"}

Output, one line each on stdout:
  READY {"relays": [{"host", "mp", "tp"}, ...]}      all ports are bound
  BINDFAIL host:port [busy] message                  a port could not be bound
                                                     ("busy": another socket has it)
  FRAME {"relay", "port", "dir", "pn", "code", "code2", "key", "data"}
        every frame seen ("port" is "95", "MP", "TP" or "bridge"; "dir" is
        "in" or "out"; "data" is Base64; "bad" is set for a wrong marker;
        received frames also carry "raw", the frame's bytes as they came,
        length field included, in Base64)
"""

import base64
import errno
import json
import socket
import struct
import sys
import threading
import time
import zlib

OUT_LOCK = threading.Lock()


def emit(line):
    with OUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


# ----------------------------------------------------------------- frames

def q_compress(data):
    if not data:
        return b"\0\0\0\0"
    return struct.pack(">I", len(data)) + zlib.compress(data, 9)


def q_uncompress(block):
    if len(block) < 4 or block == b"\0\0\0\0":
        return b""
    try:
        return zlib.decompress(block[4:])
    except zlib.error:
        return b""


def frame(pn, code, code2=0, key=None, data=b"", block=None):
    body = b"KES" + struct.pack(">Bbb", pn & 0xFF, code, code2)
    if key is None:
        body += struct.pack(">I", 0xFFFFFFFF)
    else:
        k = key.encode("utf-8")
        body += struct.pack(">I", len(k)) + k
    if block is None:
        block = q_compress(data)
    body += struct.pack(">I", len(block)) + block
    return struct.pack(">i", len(body)) + body


def parse_body(body):
    marker = body[0:3]
    pn, code, code2 = struct.unpack(">Bbb", body[3:6])
    (klen,) = struct.unpack(">I", body[6:10])
    pos = 10
    key = None
    if klen != 0xFFFFFFFF:
        key = body[pos:pos + klen].decode("utf-8", "replace")
        pos += klen
    (blen,) = struct.unpack(">I", body[pos:pos + 4])
    pos += 4
    data = q_uncompress(body[pos:pos + blen])
    return {"marker": marker, "pn": pn, "code": code, "code2": code2, "key": key, "data": data}


class Conn:
    """One TCP connection that reads and writes whole frames."""

    def __init__(self, sock, relay, port):
        self.sock = sock
        self.relay = relay
        self.port = port
        self.buf = b""
        self.wlock = threading.Lock()
        self.closed = False

    def log(self, direction, f, bad=False, raw=None):
        rec = {"relay": self.relay, "port": self.port, "dir": direction, "pn": f["pn"],
               "code": f["code"], "code2": f["code2"], "key": f["key"],
               "data": base64.b64encode(f["data"]).decode("ascii")}
        if bad:
            rec["bad"] = True
        if raw is not None:
            rec["raw"] = base64.b64encode(raw).decode("ascii")
        emit("FRAME " + json.dumps(rec, sort_keys=True))

    def read(self):
        """The next frame, or None when the connection ended."""
        while True:
            if len(self.buf) >= 4:
                (n,) = struct.unpack(">i", self.buf[:4])
                if n < 14 or n > 64 * 1024 * 1024:
                    self.close()
                    return None
                if len(self.buf) >= 4 + n:
                    raw = self.buf[:4 + n]
                    body = raw[4:]
                    self.buf = self.buf[4 + n:]
                    try:
                        f = parse_body(body)
                    except (struct.error, IndexError):
                        continue
                    if f["marker"] != b"KES":
                        self.log("in", f, bad=True, raw=raw)
                        continue
                    self.log("in", f, raw=raw)
                    return f
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.closed = True
                return None
            self.buf += chunk

    def send(self, pn, code, code2=0, key=None, data=b""):
        f = {"pn": pn & 0xFF, "code": code, "code2": code2, "key": key, "data": data}
        try:
            with self.wlock:
                self.sock.sendall(frame(pn, code, code2, key, data))
        except OSError:
            return False
        self.log("out", f)
        return True

    def close(self):
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass


def compact(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def json_of(data):
    try:
        obj = json.loads(data.decode("utf-8"))
        return obj if isinstance(obj, dict) else {}
    except (ValueError, UnicodeDecodeError):
        return {}


# ------------------------------------------------------------------ relay

class Relay:
    def __init__(self, index, options, books, lock):
        self.index = index
        self.opts = dict(options)
        self.host = self.opts["host"]
        self.books = books  # shared: name -> values
        self.lock = lock
        self.docked = {}  # name -> Conn of the book
        self.clients = {}  # key -> Conn at MP
        self.next_key = 1
        self.last_lookup = None  # relayed connections go to the book looked up last
        self.listeners = []
        self.mp = 0
        self.tp = 0

    def opt(self, key, default=None):
        with self.lock:
            return self.opts.get(key, default)

    def bind(self, port):
        # A stand-in that has just ended may still hold the port for a moment.
        deadline = time.time() + 5
        while True:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((self.host, port))
                break
            except OSError as e:
                s.close()
                if e.errno != errno.EADDRINUSE or time.time() > deadline:
                    raise
                time.sleep(0.1)
        s.listen(16)
        self.listeners.append(s)
        return s

    def start(self):
        s95 = self.bind(95)
        smp = self.bind(0)
        stp = self.bind(0)
        self.mp = smp.getsockname()[1]
        self.tp = stp.getsockname()[1]
        for s, role in ((s95, "95"), (smp, "MP"), (stp, "TP")):
            threading.Thread(target=self.accept_loop, args=(s, role), daemon=True).start()

    def accept_loop(self, s, role):
        while True:
            try:
                sock, _ = s.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Conn(sock, self.index, role)
            target = {"95": self.serve95, "MP": self.serve_mp, "TP": self.serve_tp}[role]
            threading.Thread(target=target, args=(conn,), daemon=True).start()

    # Port 95: probes, docks, heartbeats, look-ups.
    def serve95(self, conn):
        while True:
            f = conn.read()
            if f is None:
                self.forget_book(conn)
                return
            code, data = f["code"], f["data"]
            if code == 100:
                if self.opt("probe_delay_ms", 0):
                    time.sleep(self.opt("probe_delay_ms", 0) / 1000.0)
                if self.opt("probe", "1") != "silent":
                    conn.send(0, 100, data=str(self.opt("probe", "1")).encode())
            elif code == 101:
                values = json_of(data)
                name = values.get("N", "")
                with self.lock:
                    self.books[name] = {k: values.get(k, "") for k in ("V", "LP", "FP", "L4", "L6")}
                    self.docked[name] = conn
                answer = {"TP": str(self.opt("tp_port", self.tp))} if self.opt("tp", False) else {}
                conn.send(0, 101, data=compact(answer))
            elif code == 102:
                if self.opt("heartbeat", "answer") == "answer":
                    conn.send(0, 102, data=b"")
            elif code == 109:
                self.new_ips(conn, data)
            elif code == 103:
                self.forget_book(conn)
            elif code == 104:
                if not self.lookup(conn, data.decode("utf-8", "replace")):
                    return
            elif code == 106:
                self.to_client(f)

    def lookup(self, conn, name):
        mode = self.opt("lookup", "answer")
        with self.lock:
            self.last_lookup = name
            book = dict(self.books.get(name, {}))
        if mode == "silent" or not book:
            return True
        if mode == "close":
            conn.close()
            return False
        if mode == "late":
            time.sleep(self.opt("delay_ms", 3000) / 1000.0)
        if mode == "othercode":
            conn.send(0, 24, data=b"")
            return True
        if mode == "malformed":
            conn.send(0, 1, data=b"{not json")
            return True
        values = {k: book[k] for k in ("V", "LP", "FP", "L4", "L6") if k in book}
        if mode == "nolp":
            values.pop("LP", None)
        if mode == "version":
            values["V"] = self.opt("version", "1.1")
        if self.opt("mp", True):
            values["MP"] = str(self.mp)
        conn.send(0, 1, data=compact(values))
        return True

    def new_ips(self, conn, data):
        if self.opt("newips", "answer") != "answer":
            return
        values = json_of(data)
        with self.lock:
            book = self.books.setdefault(values.get("N", ""), {})
            for k in ("LP", "L4", "L6"):
                if k in values:
                    book[k] = values[k]
        conn.send(0, 109, data=b"")

    def forget_book(self, conn):
        with self.lock:
            for name in [n for n, c in self.docked.items() if c is conn]:
                del self.docked[name]

    # Port "TP": a docked book moves here; its first frame names it.
    def serve_tp(self, conn):
        f = conn.read()
        if f is None:
            return
        if f["code"] == 100:
            with self.lock:
                self.docked[f["data"].decode("utf-8", "replace")] = conn
        while True:
            f = conn.read()
            if f is None:
                self.forget_book(conn)
                return
            if f["code"] == 106:
                self.to_client(f)
            elif f["code"] == 102 and self.opt("heartbeat", "answer") == "answer":
                conn.send(0, 102, data=b"")
            elif f["code"] == 109:
                self.new_ips(conn, f["data"])
            elif f["code"] == 103:
                self.forget_book(conn)

    def to_client(self, f):
        with self.lock:
            client = self.clients.get(f["key"])
        if client:
            client.send(f["pn"], 106, f["code2"], None, f["data"])

    # Port "MP": relayed connections of clients.
    def serve_mp(self, conn):
        with self.lock:
            key = "%d-%d" % (self.index, self.next_key)
            self.next_key += 1
            self.clients[key] = conn
        bridge = None
        served = None  # the docked book this connection reached
        try:
            while True:
                f = conn.read()
                if f is None:
                    return
                mode = self.opt("relayed", "forward")
                if mode == "silent" or f["code"] != 107:
                    continue
                if f["code2"] == 2 and mode == "minus100":
                    conn.send(0, 106, -100, None, b"")
                    continue
                if f["code2"] == 2 and mode == "bare100":
                    conn.send(0, -100, 0, None, b"")
                    continue
                with self.lock:
                    name = self.last_lookup
                    book = self.books.get(name, {})
                    docked = self.docked.get(name)
                if docked:
                    served = name
                    docked.send(f["pn"], 107, f["code2"], key, f["data"])
                elif book.get("bridge"):
                    if bridge is None:
                        bridge = self.open_bridge(conn, int(book["bridge"]))
                        if bridge is None:
                            continue
                    code = f["code2"]
                    bridge.send(f["pn"], code, 0, None, f["data"])
        finally:
            with self.lock:
                self.clients.pop(key, None)
                book = self.docked.get(served) if served is not None else None
            if book and self.opt("gone") == "tell":
                book.send(0, 105, 105, key, b"")
            if bridge:
                bridge.close()

    def open_bridge(self, client, port):
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            return None
        sock.settimeout(None)
        up = Conn(sock, self.index, "bridge")

        def pump():
            while True:
                f = up.read()
                if f is None:
                    client.close()
                    return
                if self.opt("relayed", "forward") == "silent":
                    continue
                client.send(f["pn"], 106, f["code"], None, f["data"])

        threading.Thread(target=pump, daemon=True).start()
        return up

    def inject(self, name, frames, split):
        with self.lock:
            docked = self.docked.get(name)
        if not docked:
            return False
        raw = b"".join(frame(f.get("pn", 0), f["code"], f.get("code2", 0), f.get("key"),
                             base64.b64decode(f.get("data", "")),
                             base64.b64decode(f["block"]) if "block" in f else None)
                       for f in frames)
        try:
            with docked.wlock:
                if split:
                    docked.sock.sendall(raw[:split])
                    time.sleep(0.2)
                    docked.sock.sendall(raw[split:])
                else:
                    docked.sock.sendall(raw)
        except OSError:
            return False
        return True

    def kick(self, name):
        with self.lock:
            docked = self.docked.pop(name, None)
        if docked:
            docked.close()

    def drop(self, key=None):
        with self.lock:
            clients = [c for k, c in self.clients.items() if key is None or k == key]
        for c in clients:
            c.close()


def main():
    config = json.loads(sys.argv[1])
    lock = threading.Lock()
    books = dict(config.get("books", {}))
    relays = [Relay(i, r, books, lock) for i, r in enumerate(config.get("relays", []))]
    for r in relays:
        try:
            r.start()
        except OSError as e:
            busy = "busy " if e.errno == errno.EADDRINUSE else ""
            emit("BINDFAIL %s:95 %s%s" % (r.host, busy, e))
            return 3
    emit("READY " + json.dumps({"relays": [{"host": r.host, "mp": r.mp, "tp": r.tp} for r in relays]}))
    for line in sys.stdin:
        try:
            cmd = json.loads(line)
        except ValueError:
            continue
        what = cmd.get("cmd")
        if what == "quit":
            break
        if what == "set":
            r = relays[cmd.get("relay", 0)]
            with lock:
                r.opts[cmd["key"]] = cmd["value"]
        elif what == "book":
            with lock:
                books[cmd["name"]] = cmd["values"]
        elif what == "drop":
            relays[cmd.get("relay", 0)].drop(cmd.get("key"))
        elif what == "inject":
            relays[cmd.get("relay", 0)].inject(cmd["name"], cmd.get("frames", []), cmd.get("split", 0))
        elif what == "kick":
            relays[cmd.get("relay", 0)].kick(cmd["name"])
        emit("DONE " + json.dumps(cmd, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
