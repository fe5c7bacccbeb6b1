"""The certificates of the test server's TLS listeners, made at test time with
Debian's openssl command into a folder of the caller's.

make(folder) writes, each as NAME.pem (certificate) and NAME.key (2048-bit RSA key):
  authority    the tests' own certificate authority
  stranger     another authority, which no test trusts
  good         for 127.0.0.1, localhost and pages.qvodgrab.test, from the authority
  other-name   for other.qvodgrab.test only, from the authority
  expired      as good, but its validity ended yesterday
  untrusted    as good, but from the stranger
127.0.0.1 is named twice, as an address and as a DNS name: OpenSSL (and so
curl on Linux) compares an address only with the addresses of a certificate,
Wine's CryptoAPI only with its DNS names. pages.qvodgrab.test is the name that
the proxy tests reach through the forward proxy.
"""

import datetime
import os
import secrets
import subprocess

SERVER_NAMES = "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost,DNS:pages.qvodgrab.test"
# (name, subject alternative names, issuer, first day, last day) in days from now.
LEAVES = (
    ("good", SERVER_NAMES, "authority", -1, 30),
    ("other-name", "DNS:other.qvodgrab.test", "authority", -1, 30),
    ("expired", SERVER_NAMES, "authority", -30, -1),
    ("untrusted", SERVER_NAMES, "stranger", -1, 30),
)

# `openssl ca` signs with explicit dates, which `openssl x509` (3.0) cannot;
# it needs a database, which stays in the folder.
CA_CONFIG = """[ca]
default_ca = test
[test]
database = {folder}/index.txt
new_certs_dir = {folder}/issued
serial = {folder}/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
"""

LEAF_EXTENSIONS = """basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = {names}
"""


def openssl(*args):
    done = subprocess.run(("openssl",) + args, stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace")))


def make(folder):
    def path(name):
        return os.path.join(folder, name)

    # RSA: Wine's CryptoAPI now and then refuses an ECDSA signature that
    # OpenSSL and Windows accept, and the tests are about our checks.
    def key(name):
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                "-out", path(name + ".key"))

    # Names of their own: a system that holds an authority of an earlier run
    # (two test programs at once, or one that ended early) must not build a
    # chain through it, which matches by name.
    run = secrets.token_hex(6)
    for name, common_name in (("authority", "qvodgrab test authority " + run),
                              ("stranger", "qvodgrab stranger authority " + run)):
        key(name)
        openssl("req", "-x509", "-key", path(name + ".key"), "-out", path(name + ".pem"),
                "-subj", "/CN=" + common_name, "-days", "60",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    os.makedirs(path("issued"))
    open(path("index.txt"), "w").close()
    with open(path("serial"), "w") as f:
        f.write("1000\n")
    with open(path("ca.cnf"), "w") as f:
        f.write(CA_CONFIG.format(folder=folder))
    now = datetime.datetime.now(datetime.timezone.utc)
    for name, names, issuer, first, last in LEAVES:
        key(name)
        openssl("req", "-new", "-key", path(name + ".key"), "-out", path(name + ".csr"),
                "-subj", "/CN=" + name)
        with open(path(name + ".ext"), "w") as f:
            f.write(LEAF_EXTENSIONS.format(names=names))
        day = lambda days: (now + datetime.timedelta(days=days)).strftime("%Y%m%d%H%M%SZ")
        openssl("ca", "-batch", "-notext", "-config", path("ca.cnf"),
                "-cert", path(issuer + ".pem"), "-keyfile", path(issuer + ".key"),
                "-in", path(name + ".csr"), "-out", path(name + ".pem"),
                "-startdate", day(first), "-enddate", day(last), "-extfile", path(name + ".ext"))
