#!/usr/bin/env python3
"""A stand-in for the release site on 127.0.0.1 over HTTPS, for the self-update tests.

Serves the files below --root. The first element of a request's path picks how it answers,
the rest names the file:
  /plain/<file>           the file, or 404
  /redirect-https/<file>  302 to /plain/<file> on this server (https)
  /redirect-http/<file>   302 to the same address with http
  /redirect-loop/<file>   302 to itself, for ever
  /declare-big/<file>     the file's bytes under a Content-Length of 1 TiB
  /truncate/<file>        the first half of the file under its full Content-Length
Writes the chosen port to --port-file once it listens, and runs until killed.
"""
import argparse
import http.server
import os
import ssl


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""

    def log_message(self, *args):
        pass

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        parts = self.path.lstrip("/").split("/", 1)
        mode, rest = parts[0], parts[1] if len(parts) > 1 else ""
        host = "127.0.0.1:%d" % self.server.server_address[1]
        if mode == "redirect-https":
            return self.redirect("https://%s/plain/%s" % (host, rest))
        if mode == "redirect-http":
            return self.redirect("http://%s/plain/%s" % (host, rest))
        if mode == "redirect-loop":
            return self.redirect("https://%s/redirect-loop/%s" % (host, rest))
        path = os.path.realpath(os.path.join(self.root, rest))
        if mode not in ("plain", "declare-big", "truncate") or not path.startswith(self.root + os.sep) \
                or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        length = 1 << 40 if mode == "declare-big" else len(body)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        if mode == "truncate":
            body = body[:len(body) // 2]
        try:
            self.wfile.write(body)
        except OSError:
            pass
        if mode in ("declare-big", "truncate"):
            self.close_connection = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--port-file", required=True)
    a = p.parse_args()
    Handler.root = os.path.realpath(a.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
