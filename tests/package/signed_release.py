#!/usr/bin/env python3
"""The release as packaging/release.sh signs it, with keys made for the test
(test_keys.py) and a time-stamping server of the test's own on this
machine's loopback (openssl ts), from the packages the release builds hold:

    signed_release.py FOLDER

leaves FOLDER/keys, FOLDER/started (made as the releases began), FOLDER/tmp
(each release's TMPDIR, in a folder named as its release's) and, signed by
each kind of Authenticode key:
- FOLDER/dist, the whole signed release (its apt repository included),
  with the RSA key on the test's token and the certificate there too, the
  PIN from standard input, time-stamped, and FOLDER/varnolt.exe, the signed
  program from its zip; every program it started, with its command line,
  is in FOLDER/commands.log (strace);
- FOLDER/dist-ecdsa, the Windows packages signed with the token's ECDSA
  key and its certificate file, the PIN from a file, not time-stamped;
- FOLDER/dist-pkcs12, the Windows packages signed with a key and
  certificate from a PKCS #12 file, time-stamped.
The token's certificates were issued after the release's commit, the PKCS
#12 file's before it.
"""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile

import platforms
import test_keys

HERE = os.path.dirname(os.path.abspath(__file__))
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


def run(command, **options):
    """Runs command: its status and what it said, output and errors as one."""
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.STDOUT)
    result = subprocess.run(command, check=False, **options)
    return result.returncode, result.stdout.decode(errors="replace")


def gnupg_environment(folder):
    """The environment of a command signing with the keys of the signed
    release in folder."""
    return dict(os.environ, GNUPGHOME=os.path.join(folder, "keys", "gnupg"))


def release_key(keys):
    return test_keys.fingerprint(os.path.join(keys, "gnupg"), test_keys.RELEASE_UID)


def temporary_folder(folder):
    """The TMPDIR the release into folder ran with, which it must leave
    empty."""
    return os.path.join(os.path.dirname(folder), "tmp", os.path.basename(folder))


def release(folder, *options, secret=None, trace=None):
    command = [os.path.join(SOURCE_DIR, "packaging", "release.sh"), "--no-build",
               "--dist", folder] + list(options)
    os.makedirs(temporary_folder(folder))
    if trace is not None:
        command = ["strace", "-f", "-qq", "-e", "trace=execve", "-s", "65536",
                   "-o", trace] + command
    subprocess.run(command, input=secret, stdout=subprocess.DEVNULL, check=True,
                   env=dict(test_keys.token_environment(os.path.dirname(folder) + "/keys"),
                            GNUPGHOME=os.path.join(os.path.dirname(folder), "keys", "gnupg"),
                            TMPDIR=temporary_folder(folder)))


def sign_release(folder):
    keys = os.path.join(folder, "keys")
    shutil.rmtree(folder, ignore_errors=True)
    test_keys.make_keys(keys)
    # Its time is when the releases began: what they wrote is newer.
    with open(os.path.join(folder, "started"), "w"):
        pass
    TimeStamping.keys = keys
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TimeStamping)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    timestamp = ["--timestamp-url", "http://127.0.0.1:%d/" % server.server_address[1]]
    token = ["--authenticode-pkcs11-module", test_keys.TOKEN_MODULE]
    with open(os.path.join(keys, "token.pin"), "w") as f:
        f.write(test_keys.TOKEN_PIN + "\n")
    try:
        release(os.path.join(folder, "dist"), "--openpgp-key", release_key(keys), *token,
                "--authenticode-cert", test_keys.token_uri(object=test_keys.TOKEN_RSA),
                "--authenticode-key", test_keys.token_uri(object=test_keys.TOKEN_RSA),
                "--authenticode-pin-file", "-", *timestamp,
                secret=test_keys.TOKEN_PIN.encode() + b"\n",
                trace=os.path.join(folder, "commands.log"))
        release(os.path.join(folder, "dist-ecdsa"), *token,
                "--authenticode-cert", os.path.join(keys, "token-ecdsa.pem"),
                "--authenticode-key", test_keys.token_uri(object=test_keys.TOKEN_ECDSA),
                "--authenticode-pin-file", os.path.join(keys, "token.pin"))
        release(os.path.join(folder, "dist-pkcs12"),
                "--authenticode-pkcs12", os.path.join(keys, "signer.p12"),
                "--authenticode-password-file", "-", *timestamp,
                secret=open(os.path.join(keys, "signer.password"), "rb").read())
    finally:
        server.shutdown()
    # The signed program, from the signed Windows zip the Windows build names.
    windows_zip = platforms.manifest(os.path.join(SOURCE_DIR, "build-release-windows"))["zip"][0]
    with zipfile.ZipFile(os.path.join(folder, "dist", windows_zip)) as archive:
        with open(os.path.join(folder, "varnolt.exe"), "wb") as f:
            f.write(archive.read("varnolt.exe"))


if __name__ == "__main__":
    sign_release(os.path.abspath(sys.argv[1]))
