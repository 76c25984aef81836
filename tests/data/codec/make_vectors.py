#!/usr/bin/env python3
"""Works out the fixed page-codec vectors with hashlib and the openssl CLI.

Writes vectors.txt (key material) and page1.enc / page2.enc (the synthetic
plain pages page1.plain / page2.plain encrypted by hand from the format).
"""
from pageformat import db_key, encrypt_page, page_iv, page_key, password_bytes

PASSWORD = "Пароль1"          # 7 UTF-16 units, 13 UTF-8 bytes
PAGE = 512


def main():
    pwb = password_bytes(PASSWORD)
    padded, k = db_key(pwb)
    page1 = b"SQLite format 3\0" + bytes([0x02, 0x00, 0x01, 0x01, 0x00, 0x40, 0x20, 0x20]) + \
        bytes((i * 13 + 5) % 256 for i in range(PAGE - 24))
    page2 = bytes((i * 7 + 3) % 256 for i in range(PAGE))
    k1, k2 = page_key(k, 1), page_key(k, 2)
    enc1 = encrypt_page(k, 1, page1)
    enc2 = encrypt_page(k, 2, page2)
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
