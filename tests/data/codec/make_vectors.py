#!/usr/bin/env python3
"""Works out the fixed page-codec vectors with hashlib and the openssl CLI.

Writes vectors.txt (key material) and page1.enc / page2.enc (the synthetic
plain pages page1.plain / page2.plain encrypted by hand from the format).
"""
import hashlib
import subprocess
import struct

PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")
PASSWORD = "Пароль1"          # 7 UTF-16 units, 13 UTF-8 bytes
PAGE = 512


def password_bytes(pw):
    units = len(pw.encode("utf-16-le")) // 2
    return pw.encode("utf-8")[:units]


def db_key(pwb):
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


def main():
    pwb = password_bytes(PASSWORD)
    padded, k = db_key(pwb)
    page1 = b"SQLite format 3\0" + bytes([0x02, 0x00, 0x01, 0x01, 0x00, 0x40, 0x20, 0x20]) + \
        bytes((i * 13 + 5) % 256 for i in range(PAGE - 24))
    page2 = bytes((i * 7 + 3) % 256 for i in range(PAGE))
    k1, iv1 = page_key(k, 1), page_iv(1)
    k2, iv2 = page_key(k, 2), page_iv(2)
    a = aes_cbc(k1, iv1, page1[:16])
    b = aes_cbc(k1, iv1, page1[16:])
    enc1 = a[:8] + b[:8] + page1[16:24] + b[8:]
    enc2 = aes_cbc(k2, iv2, page2)
    open("page1.plain", "wb").write(page1)
    open("page2.plain", "wb").write(page2)
    open("page1.enc", "wb").write(enc1)
    open("page2.enc", "wb").write(enc2)
    with open("vectors.txt", "w") as f:
        f.write("password_bytes %s\n" % pwb.hex())
        f.write("padded %s\n" % padded.hex())
        f.write("long_padded %s\n" % db_key(b"0123456789abcdefghijklmnopqrstuvwxyz")[0].hex())
        f.write("db_key %s\n" % k.hex())
        f.write("test_key %s\n" % db_key(b"test")[1].hex())
        f.write("page_key_1 %s\n" % k1.hex())
        f.write("page_key_2 %s\n" % k2.hex())
        for n in (1, 2, 1000, 52773, 52774, 4294967295 - 1):
            f.write("iv_%d %s\n" % (n, page_iv(n).hex()))


main()
