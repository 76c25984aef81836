"""The page format of encrypted books worked out from its description with
hashlib and the openssl CLI, for the scripts that make the codec vectors."""
import hashlib
import struct
import subprocess

PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")


def password_bytes(pw):
    units = len(pw.encode("utf-16-le")) // 2
    return pw.encode("utf-8")[:units]


def db_key(pwb):
    """The padded password and the database key."""
    n = min(len(pwb), 32)
    padded = pwb[:n] + PAD[:32 - n]
    k = hashlib.sha256(padded).digest()
    for _ in range(4001):
        k = hashlib.sha256(k).digest()
    return padded, k


def page_key(k, n):
    return hashlib.sha256(k + struct.pack("<I", n) + bytes.fromhex("73416C54")).digest()


def page_iv(n):
    z = n + 1
    out = b""
    for _ in range(4):
        z = 40692 * (z % 52774) - 3791 * (z // 52774)
        if z < 0:
            z += 2147483399
        out += struct.pack("<I", z)
    return hashlib.md5(out).digest()


def aes_cbc(key, iv, data):
    return subprocess.run(["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()],
                          input=data, capture_output=True, check=True).stdout


def encrypt_page(k, n, page):
    """Page n of a book encrypted under the database key k."""
    key, iv = page_key(k, n), page_iv(n)
    if n != 1:
        return aes_cbc(key, iv, page)
    a = aes_cbc(key, iv, page[:16])
    b = aes_cbc(key, iv, page[16:])
    return a[:8] + b[:8] + page[16:24] + b[8:]
