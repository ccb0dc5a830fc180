#!/usr/bin/env python3
"""The release as packaging/release.sh signs it, with keys made for the test
(test_keys.py) and a time-stamping server of the test's own on this
machine's loopback (openssl ts), from the packages the release builds hold:

    signed_release.py FOLDER

leaves FOLDER/keys, FOLDER/dist (the signed release, its apt repository
included) and FOLDER/varnolt.exe (the signed program, from the zip).
"""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_keys  # noqa: E402

SOURCE_DIR = os.path.join(HERE, "..", "..")


class TimeStamping(http.server.BaseHTTPRequestHandler):
    """Answers RFC 3161 requests, as a time-stamping authority's server
    does, with openssl ts."""
    keys = ""

    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "query"), "wb") as f:
                f.write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config",
                            os.path.join(self.keys, "tsa.cnf"), "-queryfile",
                            os.path.join(scratch, "query"), "-out",
                            os.path.join(scratch, "reply")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(os.path.join(scratch, "reply"), "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *_):
        pass


def release_key(keys):
    return test_keys.fingerprint(os.path.join(keys, "gnupg"), test_keys.RELEASE_UID)


def sign_release(folder):
    keys = os.path.join(folder, "keys")
    shutil.rmtree(folder, ignore_errors=True)
    test_keys.make_keys(keys)
    TimeStamping.keys = keys
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TimeStamping)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        subprocess.run(
            [os.path.join(SOURCE_DIR, "packaging", "release.sh"), "--no-build",
             "--dist", os.path.join(folder, "dist"),
             "--openpgp-key", release_key(keys),
             "--authenticode-pkcs12", os.path.join(keys, "signer.p12"),
             "--authenticode-password-file", "-",
             "--timestamp-url", "http://127.0.0.1:%d/" % server.server_address[1]],
            input=open(os.path.join(keys, "signer.password"), "rb").read(),
            env=dict(os.environ, GNUPGHOME=os.path.join(keys, "gnupg")),
            stdout=subprocess.DEVNULL, check=True)
    finally:
        server.shutdown()
    zips = [name for name in os.listdir(os.path.join(folder, "dist")) if name.endswith(".zip")]
    with zipfile.ZipFile(os.path.join(folder, "dist", zips[0])) as archive:
        with open(os.path.join(folder, "varnolt.exe"), "wb") as f:
            f.write(archive.read("varnolt.exe"))


if __name__ == "__main__":
    sign_release(os.path.abspath(sys.argv[1]))
