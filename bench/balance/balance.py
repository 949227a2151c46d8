#!/usr/bin/env python3
"""Pictures, maps and downloads live in the RVL process that made them, so several processes can
share users only when each user keeps reaching the same one. This runs N RVL processes behind
Debian's nginx with `hash $remote_addr consistent;` on loopback, drives image-map sessions (page,
picture, click, picture) from several client addresses (127.0.0.x), and prints the requests each
process served, the errors by kind (an "Unable to find" answer means a user reached the wrong
process) and the throughput against the same sessions sent to one process directly. Nothing is
asserted: it is a benchmark to read.

Usage: balance.py RVL_BINARY [--processes N] [--users N] [--sessions N]
"""

import argparse
import http.client
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))
from soak import Client, Fixture, free_port  # noqa: E402

NGINX_CONF = """worker_processes 1;
pid {dir}/nginx.pid;
error_log stderr warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  upstream rvl {{
    hash $remote_addr consistent;
{servers}
  }}
  server {{
    listen 127.0.0.1:{port};
    location / {{
      proxy_pass http://rvl;
      # On loopback every 127.0.0.x is this machine's, so nginx can connect from the client's own
      # address and each process tells its users apart (elsewhere that takes "transparent").
      proxy_bind $remote_addr;
      proxy_set_header Host $host;
      proxy_read_timeout 300s;
      proxy_buffering off;
    }}
  }}
}}
"""


def wait_answering(port, proc, what):
    for _ in range(600):
        if proc.poll() is not None:
            sys.exit(f"balance: {what} ended at start")
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            conn.request("GET", "/")
            conn.getresponse().read()
            return
        except OSError:
            time.sleep(0.1)
    sys.exit(f"balance: {what} did not answer")


def get(port, source, path):
    return Client(port, 300, source).get(path)


def session(port, source, site, n, errors, lock):
    """One user's visit: a page, its picture, a click on its map and the new picture."""
    def fail(kind):
        with lock:
            errors[kind] = errors.get(kind, 0) + 1

    status, body = get(port, source, f"/?url={site}/p/{n % 50}.html&w=400&h=300&t=png")
    text = body.decode("latin-1")
    if status != 200:
        return fail(f"page status {status}")
    if "Context error" in text:
        return fail("Context error")
    img = re.search(r'SRC="(/img/[^"]+)"', text)
    mp = re.search(r'NAME="(/map/[^"]+)"', text)
    if not img or not mp:
        return fail("page without picture")
    status, body = get(port, source, img.group(1))
    if status != 200 or body.startswith(b"Unable to find"):
        return fail("picture not found")
    status, body = get(port, source, f"{mp.group(1)}?10,10")
    text = body.decode("latin-1")
    if "Unable to find" in text:
        return fail("map not found")
    img = re.search(r'SRC="(/img/[^"]+)"', text)
    if status != 200 or not img:
        return fail(f"click status {status}")
    status, body = get(port, source, img.group(1))
    if status != 200 or body.startswith(b"Unable to find"):
        return fail("picture not found")


def drive(port, users, sessions, site):
    errors, lock = {}, threading.Lock()
    per_user = max(1, sessions // users)

    def user(i):
        source = f"127.0.0.{10 + i}"
        for k in range(per_user):
            try:
                session(port, source, site, i * 7 + k, errors, lock)
            except OSError as e:
                with lock:
                    errors[type(e).__name__] = errors.get(type(e).__name__, 0) + 1

    started = time.monotonic()
    threads = [threading.Thread(target=user, args=(i,)) for i in range(users)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - started, per_user * users, errors


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rvl")
    ap.add_argument("--processes", type=int, default=2)
    ap.add_argument("--users", type=int, default=8)
    ap.add_argument("--sessions", type=int, default=48)
    args = ap.parse_args()

    fixture = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Fixture)
    fixture.daemon_threads = True
    threading.Thread(target=fixture.serve_forever, daemon=True).start()
    site = f"http://127.0.0.1:{fixture.server_address[1]}"

    workdir = tempfile.mkdtemp(prefix="rvl-balance-")
    procs, ports, logs = [], [], []
    try:
        for i in range(args.processes):
            port = free_port()
            log_path = os.path.join(workdir, f"rvl{i}.log")
            os.makedirs(os.path.join(workdir, f"rvl{i}"))
            procs.append(subprocess.Popen(
                [os.path.abspath(args.rvl), "-l", f"127.0.0.1:{port}", "-ua=", "-block=none", "-s", "0",
                 "-se=http://127.0.0.1:9/search?q="],
                cwd=os.path.join(workdir, f"rvl{i}"), stdout=open(log_path, "wb"), stderr=subprocess.STDOUT))
            ports.append(port)
            logs.append(log_path)
        for port, proc in zip(ports, procs):
            wait_answering(port, proc, "rvl")

        front = free_port()
        servers = "\n".join(f"    server 127.0.0.1:{p};" for p in ports)
        with open(os.path.join(workdir, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(dir=workdir, servers=servers, port=front))
        nginx_bin = shutil.which("nginx") or "/usr/sbin/nginx"
        nginx = subprocess.Popen([nginx_bin, "-p", workdir, "-c", os.path.join(workdir, "nginx.conf"),
                                  "-g", "daemon off;"])
        procs.append(nginx)
        wait_answering(front, nginx, "nginx")

        # The same sessions once straight to the first process (warming its browser), then
        # through nginx to all of them.
        alone_s, alone_n, alone_err = drive(ports[0], args.users, args.sessions, site)
        offsets = [os.path.getsize(path) for path in logs]
        spread_s, spread_n, spread_err = drive(front, args.users, args.sessions, site)

        print(f"users {args.users} (127.0.0.10 up), sessions {spread_n} of page + picture + click + picture, "
              f"load {os.getloadavg()[0]:.1f}")
        print(f"one process, direct:       {alone_s:6.1f} s, {alone_n / alone_s:5.2f} sessions/s, errors {alone_err or 'none'}")
        print(f"{args.processes} processes behind nginx: {spread_s:6.1f} s, {spread_n / spread_s:5.2f} sessions/s, "
              f"errors {spread_err or 'none'} ({alone_s / spread_s:.2f}x one process)")
        for i, path in enumerate(logs):
            with open(path, "rb") as f:
                f.seek(offsets[i])
                data = f.read()
            served = data.count(b"Page Request for")
            clients = sorted(set(re.findall(rb"(127\.0\.0\.\d+):\d+ Page Request", data)))
            print(f"  process {i}: {served} page requests through nginx, from "
                  f"{len(clients)} client addresses")
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
