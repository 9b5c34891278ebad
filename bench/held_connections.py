#!/usr/bin/env python3
"""Whole-process figures of the local service under hostile connections.

Starts the built program in serve mode on a throw-away home, then measures:
  1. the answer time of the page's requests (GET / and GET /api/scan) with no
     load, and while IDLE connections that never send a byte and SLOW ones
     that send one header byte every INTERVAL seconds are held (dropped ones
     are opened again at once) for SECONDS;
  2. the process's peak resident memory (VmHWM) idle, and after a 100 MB body
     is posted to /api/apply (plain and chunked).
All traffic stays on 127.0.0.1. Usage:
  held_connections.py BINARY [SECONDS=30] [IDLE=500] [SLOW=500] [INTERVAL=2]
"""
import os, resource, select, socket, statistics, subprocess, sys, tempfile, threading, time

binary = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
n_idle = int(sys.argv[3]) if len(sys.argv) > 3 else 500
n_slow = int(sys.argv[4]) if len(sys.argv) > 4 else 500
interval = float(sys.argv[5]) if len(sys.argv) > 5 else 2
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))

home = tempfile.mkdtemp(prefix="velto-held-")
env = dict(os.environ, VELTO_ONBOARD_HOME=home)
env.pop("DBUS_SESSION_BUS_ADDRESS", None)
proc = subprocess.Popen([binary, "-serve", "-no-browser", "-port", "0"], stdout=subprocess.PIPE, env=env)
proc.stdout.readline()
port = int(proc.stdout.readline().decode().rstrip().rstrip("/").rsplit(":", 1)[1])
proc.stdout.readline()

def connect():
    s = socket.socket()
    s.connect(("127.0.0.1", port))
    return s

def ask(path, timeout=10):
    start = time.monotonic()
    s = connect()
    s.settimeout(timeout)
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
    data = b""
    try:
        while True:
            b = s.recv(65536)
            if not b:
                break
            data += b
    except socket.timeout:
        return None
    finally:
        s.close()
    return (time.monotonic() - start) if data.startswith(b"HTTP/1.1 200") else None

def summary(name, times):
    ok = [t for t in times if t is not None]
    ms = lambda t: f"{t * 1000:.1f}"
    if not ok:
        print(f"{name}: no answers of {len(times)}")
        return
    print(f"{name}: n={len(times)} unanswered={len(times) - len(ok)} min={ms(min(ok))} "
          f"median={ms(statistics.median(ok))} max={ms(max(ok))} ms")

def measure(duration, pause=0.5):
    times = {"/": [], "/api/scan": []}
    end = time.monotonic() + duration
    while time.monotonic() < end:
        for path in times:
            times[path].append(ask(path))
        time.sleep(pause)
    return times

def vm(field):
    for line in open(f"/proc/{proc.pid}/status"):
        if line.startswith(field):
            return int(line.split()[1])

def post_100mb(chunked):
    s = connect()
    framing = "Transfer-Encoding: chunked" if chunked else f"Content-Length: {100 * 2**20}"
    s.sendall(f"POST /api/apply HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{framing}\r\nConnection: close\r\n\r\n".encode())
    piece = b"x" * 65536
    status = b""
    try:
        for _ in range(1600):
            p = select.poll()
            p.register(s.fileno(), select.POLLIN)
            if p.poll(0):
                break
            s.sendall((b"10000\r\n" + piece + b"\r\n") if chunked else piece)
        else:
            if chunked:
                s.sendall(b"0\r\n\r\n")
    except OSError:
        pass  # refused early: the reply is already waiting
    try:
        s.settimeout(30)
        status = s.recv(64).split(b"\r\n")[0]
    except OSError as e:
        status = str(e).encode()
    s.close()
    return status.decode()

idle_hwm, idle_rss = vm("VmHWM"), vm("VmRSS")
plain = post_100mb(False)
chunked = post_100mb(True)
print(f"memory: idle VmHWM {idle_hwm} kB (VmRSS {idle_rss} kB); after 100 MB posts "
      f"(plain: {plain}; chunked: {chunked}) VmHWM {vm('VmHWM')} kB, ratio {vm('VmHWM') / idle_hwm:.2f}")
baseline = measure(10)

stop = threading.Event()
idle = [connect() for _ in range(n_idle)]
slow = [connect() for _ in range(n_slow)]
head = f"GET /api/scan HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
sent = [0] * n_slow
reopened = {"idle": 0, "slow": 0}

def keep_idle():
    while not stop.is_set():
        poller = select.poll()
        by_fd = {s.fileno(): s for s in idle}
        for fd in by_fd:
            poller.register(fd, select.POLLIN)
        for fd, _ in poller.poll(500):
            s = by_fd[fd]
            try:
                gone = s.recv(1) == b""
            except OSError:
                gone = True
            if gone:
                i = idle.index(s)
                s.close()
                idle[i] = connect()
                reopened["idle"] += 1

def keep_slow():
    while not stop.is_set():
        for i, s in enumerate(slow):
            try:
                s.send(head[sent[i] % len(head):sent[i] % len(head) + 1])
                sent[i] += 1
            except OSError:
                s.close()
                slow[i] = connect()
                sent[i] = 0
                reopened["slow"] += 1
        stop.wait(interval)

threads = [threading.Thread(target=keep_idle), threading.Thread(target=keep_slow)]
for t in threads:
    t.start()
loaded = measure(seconds)
stop.set()
for t in threads:
    t.join()
for s in idle + slow:
    s.close()

print(f"held {n_idle} idle + {n_slow} slow (one byte every {interval} s) for {seconds} s; "
      f"reopened after a drop: idle {reopened['idle']}, slow {reopened['slow']}")
for path in baseline:
    summary(f"no load   GET {path}", baseline[path])
    summary(f"with load GET {path}", loaded[path])

proc.kill()
