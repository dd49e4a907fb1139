#!/usr/bin/env python3
"""A model hub on 127.0.0.1 for tests and benchmarks.

Repositories are folders under ROOT (ROOT/owner/name/...). It answers
  GET /api/models/<owner>/<name>/tree/<revision>[/<path>]  a JSON listing made from the folder (any revision)
  GET /<owner>/<name>/resolve/main/<path>            the file's bytes
A listing entry has the hub's published form, as its public client reads it (huggingface_hub, hf_api.py,
_format_as_repo_file: blobId = entry["oid"], BlobLfsInfo(size=lfs["size"], sha256=lfs["oid"],
pointer_size=lfs["pointerSize"])): {"type": "file", "oid": git blob hash, "size": bytes, "path": ...}, and an
LFS file also {"lfs": {"oid": SHA-256 of the bytes, "size": bytes, "pointerSize": bytes of its pointer}}, its
"oid" then hashing the pointer file git keeps (git-lfs spec v1: version, "oid sha256:...", size).
ROOT/_rules.json, read on every request, changes answers by request path (rules of a new "generation" start afresh):
  "statuses": {path: [code, ...]}   answers with these codes in turn (then normally), with a short body
  "html":     {path: mime type}     answers 200 with an HTML page under that type
  "listings": {path: any JSON}      answers with this listing instead of the folder's
  "sizes":    {repo path: size}     reports this size for a file in listings
  "lfs":      [repo path, ...]      lists these files as kept in LFS
  "digests":  {repo path: hex}      lists this digest for the file in place of its own (lfs.oid, else oid)
  "drops":    {path: [bytes, ...]}  the n-th answer for the file sends this many body bytes, then hangs up
  "stalls":   {path: [bytes, ...]}  the n-th answer for the file sends this many body bytes, then goes silent
  "noranges": [path, ...]           answers the whole file whatever Range asks
  "nolength": {path: extra bytes}   answers 200 without Content-Length: the file, then this many more bytes
  "redirects": {path: location}     answers 302 to this location
  "rangestarts": {path: [start, ...]}  the n-th ranged answer starts at this byte, whatever was asked
  "changes":  {path: repo path}     from the second answer on, serves this other file in its place
  "ignoreifrange": [path, ...]      answers a Range request with 206 even when If-Range names another version
Files are served from any revision ("resolve/<revision>/") with an ETag naming their version; a "Range: bytes=N-"
gets 206 (416 past the end), or the whole file when If-Range names another version.
Every request is appended to ROOT/_requests.jsonl with its path and headers (Host among them).
The chosen port is printed on the first line of stdout. With "--tls CERT KEY" after ROOT, two https ports serve
the same folder, printed on that line as "PORT1 PORT2".
"""
import hashlib
import http.server
import ssl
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


def digest(hasher, full, header=b""):
    hasher.update(header)
    with open(full, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            hasher.update(block)
    return hasher.hexdigest()


def git_blob(full):
    return digest(hashlib.sha1(), full, b"blob %d\0" % os.path.getsize(full))


def file_entry(path, full, size, rule, key):
    listed = rule.get("digests", {}).get(key)
    if key not in rule.get("lfs", []):
        return {"type": "file", "oid": listed or git_blob(full), "size": size, "path": path}
    sha256 = listed or digest(hashlib.sha256(), full)
    pointer = f"version https://git-lfs.github.com/spec/v1\noid sha256:{sha256}\nsize {size}\n".encode()
    return {"type": "file", "oid": hashlib.sha1(b"blob %d\0" % len(pointer) + pointer).hexdigest(), "size": size,
            "lfs": {"oid": sha256, "size": size, "pointerSize": len(pointer)}, "path": path}


def version(path):
    """The file's ETag: its name, size, time and the digest of its first MiB, so another file served in its
    place, or a rewrite within one tick of the clock, shows as another version."""
    digest = hashlib.sha256(path.encode())
    with open(path, "rb") as f:
        digest.update(f.read(1 << 20))
    return '"%d-%d-%s"' % (os.path.getsize(path), os.stat(path).st_mtime_ns, digest.hexdigest()[:16])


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
        entries.append(file_entry(path, full, size, rule, f"{repo}/{path}"))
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
        if path in rule.get("redirects", {}):
            return self.redirect(rule["redirects"][path])
        if path in rule.get("html", {}):
            return self.answer(200, b"\n<!DOCTYPE HTML><html><body>sign in</body></html>", rule["html"][path])
        if path in rule.get("listings", {}):
            return self.answer(200, json.dumps(rule["listings"][path]).encode(), "application/json")
        parts = path.lstrip("/").split("/")
        if len(parts) >= 6 and parts[:2] == ["api", "models"] and parts[4] == "tree":
            entries = listing("/".join(parts[2:4]), "/".join(parts[6:]), rule)
            if entries is None:
                return self.answer(404, b'{"error":"not found"}', "application/json")
            return self.answer(200, json.dumps(entries).encode(), "application/json")
        if len(parts) >= 5 and parts[2] == "resolve":
            full = os.path.join(ROOT, parts[0], parts[1], *parts[4:])
            if path in rule.get("changes", {}) and count - len(statuses) >= 1:
                full = os.path.join(ROOT, rule["changes"][path])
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

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def ranged_start(self, path, rule, tag):
        """Where a ranged answer starts, or None for the whole file."""
        if path in rule.get("noranges", []):
            return None
        start = self.start()
        condition = self.headers.get("If-Range")
        if start is None or (condition is not None and condition != tag and path not in rule.get("ignoreifrange", [])):
            return None
        with lock:
            ranged = served.get(("ranged", rule.get("generation", 0), path), 0)
            served[("ranged", rule.get("generation", 0), path)] = ranged + 1
        lies = rule.get("rangestarts", {}).get(path, [])
        return lies[ranged] if ranged < len(lies) else start

    def send_file(self, full, path, rule, attempt):
        size = os.path.getsize(full)
        tag = version(full)
        start = self.ranged_start(path, rule, tag)
        if start is not None and start >= size:
            return self.answer(416, b"Range not satisfiable", "text/plain")
        self.send_response(200 if start is None else 206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("ETag", tag)
        if start is not None:
            self.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
        start = start or 0
        self.send_header("Content-Length", str(size - start))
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


def listen(tls):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


tls = sys.argv[3:5] if len(sys.argv) >= 5 and sys.argv[2] == "--tls" else None
servers = [listen(tls) for _ in range(2 if tls else 1)]
print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
for extra in servers[1:]:
    threading.Thread(target=extra.serve_forever, daemon=True).start()
servers[0].serve_forever()
