#!/usr/bin/env python3
"""A model hub on 127.0.0.1 for tests and benchmarks.

Repositories are folders under ROOT (ROOT/owner/name/...). It answers
  GET /api/models/<owner>/<name>/tree/main[/<path>]  a JSON listing made from the folder
  GET /<owner>/<name>/resolve/main/<path>            the file's bytes
ROOT/_rules.json, read on every request, changes answers by request path (rules of a new "generation" start afresh):
  "statuses": {path: [code, ...]}   answers with these codes in turn (then normally), with a short body
  "html":     {path: mime type}     answers 200 with an HTML page under that type
  "listings": {path: any JSON}      answers with this listing instead of the folder's
  "sizes":    {repo path: size}     reports this size for a file in listings
  "lfs":      [repo path, ...]      lists these files with an lfs entry carrying their sha256
  "drops":    {path: [bytes, ...]}  the n-th answer for the file sends this many body bytes, then hangs up
  "stalls":   {path: [bytes, ...]}  the n-th answer for the file sends this many body bytes, then goes silent
  "noranges": [path, ...]           answers the whole file whatever Range asks
  "nolength": {path: extra bytes}   answers 200 without Content-Length: the file, then this many more bytes
Files are served from any revision ("resolve/<revision>/"), and a "Range: bytes=N-" gets 206 (416 past the end).
Every request is appended to ROOT/_requests.jsonl with its path and headers.
The chosen port is printed on the first line of stdout.
"""
import hashlib
import http.server
import json
import os
import sys
import socket
import threading
import time

ROOT = os.path.abspath(sys.argv[1])
lock = threading.Lock()
served = {}


def rules():
    """The rules and their "generation": rules of a new generation start the status sequences afresh."""
    try:
        with open(os.path.join(ROOT, "_rules.json")) as f:
            rule = json.load(f)
            return rule, rule.get("generation", 0)
    except FileNotFoundError:
        return {}, 0


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def listing(repo, folder, rule):
    base = os.path.join(ROOT, repo)
    target = os.path.join(base, folder)
    if not os.path.isdir(target):
        return None
    entries = []
    for name in sorted(os.listdir(target)):
        path = f"{folder}/{name}" if folder else name
        full = os.path.join(target, name)
        if os.path.isdir(full):
            entries.append({"type": "directory", "path": path, "size": 0})
            continue
        size = rule.get("sizes", {}).get(f"{repo}/{path}", os.path.getsize(full))
        entry = {"type": "file", "path": path, "size": size}
        if f"{repo}/{path}" in rule.get("lfs", []):
            entry = {"type": "file", "path": path, "size": 134,
                     "lfs": {"size": size, "sha256": sha256(full), "pointer_size": 134}}
        entries.append(entry)
    return entries


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, mime="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", mime)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        rule, generation = rules()
        with lock:
            with open(os.path.join(ROOT, "_requests.jsonl"), "a") as f:
                f.write(json.dumps({"path": path, "headers": dict(self.headers)}) + "\n")
            count = served.get((generation, path), 0)
            served[(generation, path)] = count + 1
        statuses = rule.get("statuses", {}).get(path, [])
        if count < len(statuses):
            return self.answer(statuses[count], b"<!DOCTYPE html><html>busy</html>", "text/html")
        if path in rule.get("html", {}):
            return self.answer(200, b"\n<!DOCTYPE HTML><html><body>sign in</body></html>", rule["html"][path])
        if path in rule.get("listings", {}):
            return self.answer(200, json.dumps(rule["listings"][path]).encode(), "application/json")
        parts = path.lstrip("/").split("/")
        if len(parts) >= 5 and parts[:2] == ["api", "models"] and parts[4:6] == ["tree", "main"]:
            entries = listing("/".join(parts[2:4]), "/".join(parts[6:]), rule)
            if entries is None:
                return self.answer(404, b'{"error":"not found"}', "application/json")
            return self.answer(200, json.dumps(entries).encode(), "application/json")
        if len(parts) >= 5 and parts[2] == "resolve":
            full = os.path.join(ROOT, parts[0], parts[1], *parts[4:])
            if ".." in parts or not os.path.isfile(full):
                return self.answer(404, b"Entry not found", "text/plain")
            if path in rule.get("nolength", {}):
                return self.send_unsized(full, rule["nolength"][path])
            return self.send_file(full, path, rule, count - len(statuses))
        return self.answer(404, b"Not found", "text/plain")

    def start(self):
        header = self.headers.get("Range", "")
        if header.startswith("bytes=") and header.endswith("-") and header[6:-1].isdigit():
            return int(header[6:-1])
        return None

    def send_file(self, full, path, rule, attempt):
        size = os.path.getsize(full)
        start = None if path in rule.get("noranges", []) else self.start()
        if start is not None and start >= size:
            return self.answer(416, b"Range not satisfiable", "text/plain")
        self.send_response(200 if start is None else 206)
        start = start or 0
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size - start))
        if self.headers.get("Range") and path not in rule.get("noranges", []):
            self.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
        self.end_headers()
        self.wfile.flush()
        drops = rule.get("drops", {}).get(path, [])
        stalls = rule.get("stalls", {}).get(path, [])
        with open(full, "rb") as f:
            f.seek(start)
            if attempt < len(drops) or attempt < len(stalls):
                cut = drops[attempt] if attempt < len(drops) else stalls[attempt]
                self.wfile.write(f.read(cut))
                self.wfile.flush()
                if attempt < len(stalls):
                    time.sleep(30)
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.connection.sendfile(f, offset=start)

    def send_unsized(self, full, extra):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        with open(full, "rb") as f:
            self.wfile.write(f.read())
        block = b"x" * 65536
        try:
            while extra > 0:
                self.wfile.write(block[:extra])
                extra -= len(block)
        except OSError:
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
