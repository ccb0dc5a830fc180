#!/usr/bin/env python3
"""Throwaway signing keys, made at test time in a folder of their own and
thrown away with it; none is ever kept or committed:

    test_keys.py FOLDER

- gnupg/: a GnuPG home with passphrase-less signing keys: the release key
  (RELEASE_UID) and the key that is to take over from it (NEXT_UID), each
  RSA 4096 as RELEASING.md makes it (which every rpm verifies, RHEL 8's
  too), another (OTHER_UID) and one that has expired (EXPIRED_UID), both
  ed25519 (which signs all but RPM packages for every client);
- a test certificate authority (ca.crt), a code-signing certificate it
  issued (signer.crt, its key signer.key, both as chain.pem with the CA), and
  the same in a PKCS #12 file (signer.p12) whose password is in
  signer.password;
- an expired code-signing certificate (expired.crt) and a certificate that
  is not for code signing (server.crt), both with signer.key;
- a time-stamping authority (tsa.crt, tsa.key) for a local RFC 3161
  responder (openssl ts);
- token/: a SoftHSM2 token (its configuration token/softhsm2.conf, for
  SOFTHSM2_CONF) whose PIN is TOKEN_PIN, holding two keys generated on it
  and never extractable, RSA-3072 (TOKEN_RSA) and ECDSA P-256
  (TOKEN_ECDSA), with code-signing certificates the CA issued for them now,
  after the release's commit, as a renewed certificate is
  (token-rsa.crt, token-ecdsa.crt, and each with the CA as
  token-rsa.pem, token-ecdsa.pem), the RSA one also on the token; and a
  certificate for the RSA key that is not for code signing
  (token-server.crt).
"""

import os
import subprocess
import sys
import urllib.parse

RELEASE_UID = "VARNOLT release test <release@kestrelvane.example>"
OTHER_UID = "Someone else <other@kestrelvane.example>"
NEXT_UID = "VARNOLT next release test <next@kestrelvane.example>"
EXPIRED_UID = "VARNOLT expired test <expired@kestrelvane.example>"
# The release key's algorithm, as RELEASING.md makes it.
RELEASE_ALGORITHM = "rsa4096"
# Found nowhere by chance (a well-known phrase is in Debian's package
# descriptions, which the secrets test would find in a root's apt lists).
PASSWORD = "varnolt-test-pkcs12-Qz7wK2-password"

TOKEN_MODULE = "/usr/lib/softhsm/libsofthsm2.so"
TOKEN_LABEL = "VARNOLT test token"
TOKEN_PIN = "PIN-4711-0815"
TOKEN_RSA = "release-rsa"
TOKEN_ECDSA = "release-ecdsa"

EXTENSIONS = """
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
[time_stamping]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
"""

# What openssl ts needs to answer requests.
TSA_CONFIG = """
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = {folder}
serial = $dir/tsa.serial
signer_cert = $dir/tsa.crt
certs = $dir/ca.crt
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def run(*command, **options):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **options)


def make_gnupg_home(home):
    os.makedirs(home, mode=0o700)
    for uid, algorithm, made, expires in [(RELEASE_UID, RELEASE_ALGORITHM, "+0", "never"),
                                          (NEXT_UID, RELEASE_ALGORITHM, "+0", "never"),
                                          (OTHER_UID, "ed25519", "+0", "never"),
                                          (EXPIRED_UID, "ed25519", "-3d", "1d")]:
        # faketime moves the clock the key is made by.
        run("faketime", "-f", made, "gpg", "--homedir", home, "--batch", "--pinentry-mode",
            "loopback", "--passphrase", "", "--quick-generate-key", uid, algorithm, "sign",
            expires)


def fingerprint(home, uid):
    listing = subprocess.run(["gpg", "--homedir", home, "--with-colons", "--list-secret-keys",
                              "=" + uid], stdout=subprocess.PIPE, check=True).stdout.decode()
    return next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))


def certificate(folder, name, subject, extension, issuer="ca", key="signer", days="30",
                start=None, public=None):
    """A certificate for key, issued by issuer (itself, for the CA), or for
    the public key in the file public."""
    path = os.path.join(folder, name + ".crt")
    request = os.path.join(folder, name + ".csr")
    extensions = os.path.join(folder, "extensions.cnf")
    key_path = os.path.join(folder, key + ".key")
    run("openssl", "req", "-new", "-key", key_path, "-subj", "/CN=" + subject, "-out", request)
    if issuer == name:
        signing = ["-signkey", key_path]
    else:
        signing = ["-CA", os.path.join(folder, issuer + ".crt"),
                   "-CAkey", os.path.join(folder, issuer + ".key"), "-CAcreateserial"]
    command = ["openssl", "x509", "-req", "-in", request, "-out", path, "-days", days,
               "-extfile", extensions, "-extensions", extension] + signing
    if public is not None:
        command += ["-force_pubkey", public]
    if start is not None:
        # openssl x509 starts a certificate now; faketime moves now.
        command = ["faketime", "-f", start] + command
    run(*command)
    return path


def token_uri(label=TOKEN_LABEL, **attributes):
    """The RFC 7512 URI of the token, or of an object on it."""
    parts = ["token=" + urllib.parse.quote(label)]
    parts += ["%s=%s" % (name, urllib.parse.quote(value)) for name, value in attributes.items()]
    return "pkcs11:" + ";".join(parts)


def token_environment(folder):
    return dict(os.environ, SOFTHSM2_CONF=os.path.join(folder, "token", "softhsm2.conf"))


def make_token(folder):
    token = os.path.join(folder, "token")
    os.makedirs(os.path.join(token, "objects"))
    with open(os.path.join(token, "softhsm2.conf"), "w") as f:
        f.write("directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n"
                % os.path.join(token, "objects"))
    environment = token_environment(folder)
    run("softhsm2-util", "--init-token", "--free", "--label", TOKEN_LABEL,
        "--so-pin", "so-" + TOKEN_PIN, "--pin", TOKEN_PIN, env=environment)
    tool = ["pkcs11-tool", "--module", TOKEN_MODULE, "--token-label", TOKEN_LABEL,
            "--login", "--pin", TOKEN_PIN]
    for label, number, key_type in [(TOKEN_RSA, "01", "rsa:3072"),
                                    (TOKEN_ECDSA, "02", "EC:prime256v1")]:
        # Sensitive, and not extractable: pkcs11-tool marks a key
        # extractable only when asked to.
        run(*tool, "--keypairgen", "--key-type", key_type, "--label", label, "--id", number,
            "--sensitive", env=environment)
        public = os.path.join(folder, label + ".pub")
        run(*tool, "--read-object", "--type", "pubkey", "--label", label,
            "--output-file", public + ".der", env=environment)
        run("openssl", "pkey", "-pubin", "-inform", "DER", "-in", public + ".der",
            "-out", public)
    # The CA certifies each token key through a request signed by a key of
    # its own, the token key's public half put in its place.
    for name, label, extension in [("token-rsa", TOKEN_RSA, "code_signing"),
                                   ("token-ecdsa", TOKEN_ECDSA, "code_signing"),
                                   ("token-server", TOKEN_RSA, "server")]:
        certificate(folder, name, "Kestrelvane " + name, extension, days="365",
                    public=os.path.join(folder, label + ".pub"))
        with open(os.path.join(folder, name + ".pem"), "w") as chain:
            for part in [name, "ca"]:
                with open(os.path.join(folder, part + ".crt")) as f:
                    chain.write(f.read())
    run("openssl", "x509", "-in", os.path.join(folder, "token-rsa.crt"), "-outform", "DER",
        "-out", os.path.join(folder, "token-rsa.der"))
    run(*tool, "--write-object", os.path.join(folder, "token-rsa.der"), "--type", "cert",
        "--label", TOKEN_RSA, "--id", "01", env=environment)


def make_keys(folder):
    os.makedirs(folder, exist_ok=True)
    make_gnupg_home(os.path.join(folder, "gnupg"))
    with open(os.path.join(folder, "extensions.cnf"), "w") as f:
        f.write(EXTENSIONS)
    for key in ["ca", "signer", "tsa"]:
        run("openssl", "genrsa", "-out", os.path.join(folder, key + ".key"), "2048")
    # Valid from long before the release timestamp, which signatures are
    # checked at.
    certificate(folder, "ca", "VARNOLT test CA", "ca", issuer="ca", key="ca", days="7300",
                start="-3650d")
    certificate(folder, "signer", "Kestrelvane test signer", "code_signing", days="7300",
                start="-3650d")
    certificate(folder, "expired", "Kestrelvane expired signer", "code_signing", days="1",
                start="-3d")
    certificate(folder, "server", "kestrelvane.example", "server", days="7300",
                start="-3650d")
    certificate(folder, "tsa", "VARNOLT test time-stamping authority", "time_stamping",
                key="tsa", days="7300", start="-3650d")
    with open(os.path.join(folder, "chain.pem"), "w") as chain:
        for name in ["signer", "ca"]:
            with open(os.path.join(folder, name + ".crt")) as f:
                chain.write(f.read())
    with open(os.path.join(folder, "signer.password"), "w") as f:
        f.write(PASSWORD + "\n")
    run("openssl", "pkcs12", "-export", "-in", os.path.join(folder, "chain.pem"),
        "-inkey", os.path.join(folder, "signer.key"), "-out", os.path.join(folder, "signer.p12"),
        "-passout", "file:" + os.path.join(folder, "signer.password"))
    with open(os.path.join(folder, "tsa.cnf"), "w") as f:
        f.write(TSA_CONFIG.format(folder=folder))
    with open(os.path.join(folder, "tsa.serial"), "w") as f:
        f.write("01\n")
    make_token(folder)


if __name__ == "__main__":
    make_keys(os.path.abspath(sys.argv[1]))
