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
  PIN from standard input, time-stamped, and the signed program from its
  zip beside it, in FOLDER, under the name the Windows build's manifest gives;
- FOLDER/dist-ecdsa, the Windows packages signed with the token's ECDSA
  key and its certificate file, the PIN from a file, not time-stamped;
- FOLDER/dist-pkcs12, the Windows packages signed with a key and
  certificate from a PKCS #12 file, the password from standard input,
  time-stamped;
- FOLDER/dist-pkcs12-file, the same with the password from a file, not
  time-stamped.
The token's certificates were issued after the release's commit, the PKCS
#12 file's before it. Each release runs under umask 077, as a careful
maintainer's shell may, and under strace, following every process it
starts: FOLDER/traces/NAME.log has every program started, with its
command line, and every write, with what it wrote to which file, pipe or
socket (TRACED).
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


# Every OpenPGP key file a signed release publishes, in its folder: the
# release key beside SHA256SUMS, and the apt and RPM repositories' keys.
PUBLISHED_KEYS = ["varnolt-signing-key.asc", "apt/varnolt-archive-keyring.gpg",
                  "rpm/RPM-GPG-KEY-varnolt"]


def key_file(path):
    """What the OpenPGP key file at path holds, as gpg --show-keys reads it:
    the fingerprints of its primary keys, and every record of a secret key
    or subkey in it (none, in a key file fit to publish)."""
    with tempfile.TemporaryDirectory() as home:
        os.chmod(home, 0o700)
        status, said = run(["gpg", "--homedir", home, "--batch", "--with-colons",
                            "--show-keys", path], stderr=subprocess.DEVNULL)
    if status != 0:
        raise AssertionError("gpg cannot read the key file %s: %s" % (path, said))
    records = [line.split(":") for line in said.splitlines()]
    fingerprints = [fields[9] for before, fields in zip(records, records[1:])
                    if before[0] in ("pub", "sec") and fields[0] == "fpr"]
    return sorted(fingerprints), [":".join(fields[:5]) for fields in records
                          if fields[0] in ("sec", "ssb")]


def release_key(keys):
    return test_keys.fingerprint(os.path.join(keys, "gnupg"), test_keys.RELEASE_UID)


def temporary_folder(folder):
    """The TMPDIR the release into folder ran with, which it must leave
    empty."""
    return os.path.join(os.path.dirname(folder), "tmp", os.path.basename(folder))


# What the trace of each release follows: every program started, and every
# system call that writes, or copies from one file to another within the
# kernel, with each file descriptor's file, pipe or socket (-y) and the
# first 64 KiB of the bytes written.
TRACED = ["execve", "write", "writev", "pwrite64", "pwritev", "pwritev2", "sendfile",
          "splice", "copy_file_range", "tee"]


def trace_log(folder):
    """The trace of the release into folder."""
    return os.path.join(os.path.dirname(folder), "traces", os.path.basename(folder) + ".log")


def traced(command, log):
    """command under strace, following every process it starts, into log."""
    return ["strace", "-f", "-qq", "-y", "-s", "65536", "-e", "trace=" + ",".join(TRACED),
            "-o", log] + command


def release(folder, *options, secret=None):
    command = [os.path.join(SOURCE_DIR, "packaging", "release.sh"), "--no-build",
               "--dist", folder] + list(options)
    os.makedirs(temporary_folder(folder))
    os.makedirs(os.path.dirname(trace_log(folder)), exist_ok=True)
    subprocess.run(traced(command, trace_log(folder)), input=secret,
                   stdout=subprocess.DEVNULL, check=True,
                   preexec_fn=lambda: os.umask(0o077),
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
                secret=test_keys.TOKEN_PIN.encode() + b"\n")
        release(os.path.join(folder, "dist-ecdsa"), *token,
                "--authenticode-cert", os.path.join(keys, "token-ecdsa.pem"),
                "--authenticode-key", test_keys.token_uri(object=test_keys.TOKEN_ECDSA),
                "--authenticode-pin-file", os.path.join(keys, "token.pin"))
        release(os.path.join(folder, "dist-pkcs12"),
                "--authenticode-pkcs12", os.path.join(keys, "signer.p12"),
                "--authenticode-password-file", "-", *timestamp,
                secret=open(os.path.join(keys, "signer.password"), "rb").read())
        release(os.path.join(folder, "dist-pkcs12-file"),
                "--authenticode-pkcs12", os.path.join(keys, "signer.p12"),
                "--authenticode-password-file", os.path.join(keys, "signer.password"))
    finally:
        server.shutdown()
    # The signed program, from the signed Windows zip the Windows build names.
    made = platforms.manifest(platforms.release_folder("windows"))
    program = made["program"][0]
    with zipfile.ZipFile(os.path.join(folder, "dist", made["zip"][0])) as archive:
        with open(os.path.join(folder, program), "wb") as f:
            f.write(archive.read(program))


if __name__ == "__main__":
    sign_release(os.path.abspath(sys.argv[1]))
