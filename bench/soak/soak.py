#!/usr/bin/env python3
"""Soak run of the Release binary: a bounded mixed load on a local fixture site while the browser
is killed once and stopped (SIGSTOP, then SIGCONT) once. Prints errors by kind, latency
percentiles per kind of request, the slowest answer after each browser fault, and the resident
memory of the program and of its browser at start, peak and end. The connections come from
--users source addresses in 127.0.0.0/8 (each a user of its own with a browser context), and with
--hung one more user keeps loading a page that never answers for the whole run. Nothing here is
asserted: it is a benchmark to read.

Usage: soak.py RVL_BINARY [--requests N] [--clients N] [--browser-share F] [--users N] [--hung]
"""

import argparse
import http.client
import http.server
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

PAGE = """<html><head><title>page {n}</title></head><body style="margin:0;background:#{c:06x}">
<a href="/p/{next}.html" style="display:block;width:300px;height:150px;background:#000080"></a>
<h1>Page {n}</h1><p>Some text for the html mode to convert, with <a href="/p/{next}.html">a link</a>.</p>
<img src="/dot.gif" alt="dot"></body></html>"""

DOT_GIF = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b")


class Fixture(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        m = re.match(r"^/p/(\d+)\.html$", self.path)
        if m:
            n = int(m.group(1))
            body = PAGE.format(n=n, c=(n * 2654435761) & 0xFFFFFF, next=(n + 1) % 50).encode()
            ctype = "text/html"
        elif self.path == "/dot.gif":
            body, ctype = DOT_GIF, "image/gif"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def processes():
    """(pid, stat fields after the command name) of every process, read from /proc."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        yield int(name), stat[stat.rfind(")") + 2:].split()


def group_rss_kib(leader):
    """Resident memory of every process in the group that `leader` leads (the browser and its
    helpers); shared pages count once per process, so this is an upper bound."""
    if leader is None:
        return 0
    return sum(rss_kib(pid) for pid, fields in processes() if int(fields[2]) == leader)


def user_address(n):
    """The source address of user n."""
    return f"127.0.0.{10 + n}"


def browser_of(rvl_pid):
    """The browser process that rvl started (its child), or None."""
    return next((pid for pid, fields in processes() if int(fields[1]) == rvl_pid), None)


class Client:
    """One request at a time over a fresh connection; records kind, latency and outcome."""

    def __init__(self, port, timeout, source="127.0.0.1"):
        self.port, self.timeout, self.source = port, timeout, source

    def get(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout,
                                          source_address=(self.source, 0))
        try:
            conn.request("GET", path)
            res = conn.getresponse()
            return res.status, res.read()
        finally:
            conn.close()


def classify(kind, status, body):
    """The error kind of an answer, or None when it is what the kind of request expects."""
    if kind == "favicon":
        return None if status == 404 else f"status {status}"
    if status != 200:
        return f"status {status}"
    if kind == "missing-img":
        return None if body.startswith(b"Unable to find image") else "unexpected picture"
    text = body[:400].decode("latin-1")
    m = re.search(r"Context error: ([^<]*)<BR>", text)
    if m:
        return "Context error: " + re.sub(r"\d+(\.\d+)?", "N", m.group(1))
    if kind in ("page", "click") and "<BR>Unable to" in text:
        return "capture failed"
    return None


def percentile(values, p):
    if not values:
        return 0.0
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100.0 * len(values)))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rvl")
    ap.add_argument("--requests", type=int, default=10000)
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--browser-share", type=float, default=0.04)
    ap.add_argument("--stall", type=float, default=8.0, help="seconds the browser stays stopped")
    ap.add_argument("--users", type=int, default=1, help="source addresses the connections come from")
    ap.add_argument("--hung", action="store_true", help="one more user holds a hung page throughout")
    args = ap.parse_args()
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)  # takes connections and never answers

    fixture = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Fixture)
    fixture.daemon_threads = True
    threading.Thread(target=fixture.serve_forever, daemon=True).start()
    site = f"http://127.0.0.1:{fixture.server_address[1]}"

    port = free_port()
    env = dict(os.environ)
    # Shorter than the defaults so that the faults end within the run; printed below.
    env.setdefault("RVL_COMMAND_TIMEOUT", "5s")
    env.setdefault("RVL_LOAD_TIMEOUT", "20s")
    workdir = tempfile.mkdtemp(prefix="rvl-soak-")
    log = open(os.path.join(workdir, "rvl.log"), "wb")
    rvl = subprocess.Popen([os.path.abspath(args.rvl), "-l", f"127.0.0.1:{port}", "-ua=", "-block=none", "-s", "0",
                            "-se=http://127.0.0.1:9/search?q=",
                            "-users", str(max(8, args.users + (1 if args.hung else 0)))],
                           cwd=workdir, env=env, stdout=log, stderr=subprocess.STDOUT)
    client = Client(port, timeout=300, source=user_address(0))
    clients = [Client(port, timeout=300, source=user_address(u)) for u in range(max(1, args.users))]
    for _ in range(100):
        try:
            client.get("/")
            break
        except OSError:
            time.sleep(0.1)
    # Warm the browser up once so that the start figure includes it.
    client.get(f"/?url={site}/p/0.html&w=400&h=300")
    time.sleep(1)
    rss_start = rss_kib(rvl.pid)
    rss_peak = [rss_start]
    browser_start = group_rss_kib(browser_of(rvl.pid))
    browser_peak = [browser_start]
    stop_sampling = threading.Event()

    def sample():
        while not stop_sampling.wait(0.25):
            rss_peak[0] = max(rss_peak[0], rss_kib(rvl.pid))
            browser_peak[0] = max(browser_peak[0], group_rss_kib(browser_of(rvl.pid)))

    threading.Thread(target=sample, daemon=True).start()

    rng = random.Random(1)
    jobs = []
    for i in range(args.requests):
        if rng.random() < args.browser_share:
            jobs.append(rng.choice(["page", "page", "click", "html", "page-nofetch"]))
        else:
            jobs.append(rng.choice(["start", "start", "favicon", "missing-img", "picture"]))
    lock = threading.Lock()
    maps = {u: [] for u in range(len(clients))}  # a user clicks the maps of their own pages
    pictures = []
    results = []  # (kind, start, latency, error)
    next_job = [0]
    faults = {}

    def record(kind, started, error):
        with lock:
            results.append((kind, started, time.monotonic() - started, error))

    def run_job(kind, n, user):
        client = clients[user]
        started = time.monotonic()
        try:
            if kind == "start":
                status, body = client.get("/")
            elif kind == "favicon":
                status, body = client.get("/favicon.ico")
            elif kind == "missing-img":
                status, body = client.get("/img/doesnotexist0000000000.gif")
            elif kind == "picture":
                with lock:
                    path = pictures.pop() if pictures else None
                if path is None:
                    kind = "missing-img"
                    path = "/img/doesnotexist0000000000.gif"
                status, body = client.get(path)
                if kind == "picture" and not body.startswith(b"GIF8") and not body.startswith(b"\x89PNG"):
                    record(kind, started, "picture not served")
                    return
            elif kind == "click":
                with lock:
                    path = maps[user].pop() if maps[user] else None
                if path is None:
                    kind = "page"
                    status, body = client.get(f"/?url={site}/p/{n % 50}.html&w=400&h=300")
                else:
                    status, body = client.get(path + "?150,75")
            elif kind == "html":
                status, body = client.get(f"/?m=html&url={site}/p/{n % 50}.html")
            else:
                t = "png" if n % 3 == 0 else "zif"
                status, body = client.get(f"/?url={site}/p/{n % 50}.html&w=400&h=300&t={t}")
            if kind in ("page", "page-nofetch", "click"):
                text = body.decode("latin-1")
                m = re.search(r'<A HREF="(/map/\w+\.map)"><IMG SRC="(/img/\w+\.\w+)"', text)
                if m:
                    with lock:
                        maps[user].append(m.group(1))
                        if kind != "page-nofetch":
                            pictures.append(m.group(2))
            record(kind, started, classify(kind, status, body))
        except (OSError, http.client.HTTPException) as e:
            record(kind, started, f"no answer: {type(e).__name__}")

    def worker(user):
        while True:
            with lock:
                n = next_job[0]
                next_job[0] += 1
            if n >= len(jobs):
                return
            run_job(jobs[n], n, user)

    def faulter():
        # Kill the browser a third of the way through, stop it for a while at two thirds.
        for name, at in (("kill", len(jobs) // 3), ("stall", 2 * len(jobs) // 3)):
            while next_job[0] < at and rvl.poll() is None:
                time.sleep(0.05)
            pid = browser_of(rvl.pid)
            if pid is None:
                continue
            faults[name] = time.monotonic()
            if name == "kill":
                os.kill(pid, signal.SIGKILL)
            else:
                os.kill(pid, signal.SIGSTOP)
                time.sleep(args.stall)
                try:
                    os.kill(pid, signal.SIGCONT)
                except ProcessLookupError:
                    pass

    began = time.monotonic()
    threads = [threading.Thread(target=worker, args=(i % len(clients),)) for i in range(args.clients)]
    hung_done = threading.Event()

    def hung_user():
        # A user whose page never loads, again and again until the run ends.
        hung = Client(port, timeout=300, source="127.0.0.250")
        url = f"http://127.0.0.1:{silent.getsockname()[1]}/never"
        while not hung_done.is_set():
            try:
                hung.get(f"/?url={url}&w=400&h=300")
            except (OSError, http.client.HTTPException):
                pass

    if args.hung:
        threading.Thread(target=hung_user, daemon=True).start()
    fault_thread = threading.Thread(target=faulter, daemon=True)
    fault_thread.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - began
    hung_done.set()
    time.sleep(2)
    stop_sampling.set()
    rss_end = rss_kib(rvl.pid)
    browser_end = group_rss_kib(browser_of(rvl.pid))
    crashed = rvl.poll() is not None

    print(f"load: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}; "
          f"deadlines: command {env['RVL_COMMAND_TIMEOUT']}, load {env['RVL_LOAD_TIMEOUT']}")
    print(f"{len(results)} requests in {took:.1f} s at {args.clients} connections from {len(clients)} "
          f"users{' and one user holding a hung page' if args.hung else ''}; "
          f"rvl {'CRASHED' if crashed else 'still running'}")
    print(f"{'kind':<14}{'count':>7}{'p50 ms':>9}{'p90 ms':>9}{'p99 ms':>9}{'max ms':>9}")
    for kind in ["start", "favicon", "missing-img", "picture", "page", "page-nofetch", "click", "html"]:
        lat = [r[2] * 1000 for r in results if r[0] == kind]
        if lat:
            print(f"{kind:<14}{len(lat):>7}{percentile(lat, 50):>9.0f}{percentile(lat, 90):>9.0f}"
                  f"{percentile(lat, 99):>9.0f}{max(lat):>9.0f}")
    errors = {}
    for r in results:
        if r[3]:
            errors[r[3]] = errors.get(r[3], 0) + 1
    print("errors by kind:" + ("" if errors else " none"))
    for text, count in sorted(errors.items(), key=lambda e: -e[1]):
        print(f"  {count:>6}  {text}")
    for name, at in faults.items():
        after = [r[2] for r in results if r[1] >= at]
        print(f"after the browser {name}: {len(after)} requests, slowest answer {max(after, default=0):.1f} s")
    print(f"RSS: start {rss_start / 1024:.1f} MiB, peak {rss_peak[0] / 1024:.1f} MiB, "
          f"end {rss_end / 1024:.1f} MiB")
    print(f"browser RSS (all its processes, shared pages counted in each): start {browser_start / 1024:.0f} MiB, "
          f"peak {browser_peak[0] / 1024:.0f} MiB, end {browser_end / 1024:.0f} MiB")

    if not crashed:
        try:
            client.get("/shutdown/")
        except (OSError, http.client.HTTPException):
            pass  # the program may close the connection as it stops
        try:
            rvl.wait(timeout=30)
        except subprocess.TimeoutExpired:
            rvl.kill()
            rvl.wait()
    fixture.shutdown()
    log.close()
    print(f"log: {os.path.join(workdir, 'rvl.log')}")
    return 1 if crashed else 0


if __name__ == "__main__":
    sys.exit(main())
