#!/usr/bin/env python3
"""Builds crashed encrypted books with their hot rollback journals by hand.

The plain database states come from Python's sqlite3 module; pages are
encrypted with hashlib and the openssl CLI straight from the page format, and
the journals are laid out from the engine's journal format, so nothing here
comes from the project's own writer.

Writes into hot/:
  before.kdb      the book before the interrupted transaction (encrypted)
  after.kdb       the book as the crash left it: the transaction's pages
                  written, the file grown
  stored.journal  the journal of that transaction, record checksums over the
                  stored (encrypted) page images
  plain.journal   the same journal, checksums over the plain page images
  zero.journal    a journal next to before.kdb that claims zero records,
                  followed by images that no key decrypts
  badsum.journal  a journal next to before.kdb that claims one record: an
                  image of page 1 that no key decrypts, with a bad checksum
"""
import hashlib
import os
import sqlite3
import struct
import tempfile

from pageformat import db_key, encrypt_page

PASSWORD = b"hot pw"
PAGE = 1024
SECTOR = 512
NONCE = 0x5EED1234
MAGIC = bytes.fromhex("d9d505f920a163d7")
ROWS = 40


def encrypt_file(k, plain):
    return b"".join(encrypt_page(k, i // PAGE + 1, plain[i:i + PAGE]) for i in range(0, len(plain), PAGE))


def page_sum(image):
    return sum(image[i] for i in range(PAGE - 200, 0, -200))


def noise(seed, n):
    out = b""
    block = seed
    while len(out) < n:
        block = hashlib.sha256(block).digest()
        out += block
    return out[:n]


def header(n_rec, db_pages):
    h = MAGIC + struct.pack(">IIIII", n_rec, NONCE, db_pages, SECTOR, PAGE)
    return h + bytes(SECTOR - len(h))


def record(pgno, image, checksum):
    return struct.pack(">I", pgno) + image + struct.pack(">I", checksum & 0xffffffff)


def commit(path, statements, rows):
    """Runs the statements and inserts the rows in one transaction; gives the file."""
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA page_size=%d" % PAGE)
    db.execute("BEGIN")
    for sql in statements:
        db.execute(sql)
    for txt in rows:
        db.execute("INSERT INTO t (txt) VALUES (?)", (txt,))
    db.execute("COMMIT")
    db.close()
    return open(path, "rb").read()


def plain_states(tmp):
    path = os.path.join(tmp, "book.db")
    before = commit(path, ["CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)"],
                    ["HOT-MARKER row %d " % i * 3 for i in range(ROWS)])
    after = commit(path, ["UPDATE t SET txt = 'changed ' || txt WHERE id % 3 = 0"],
                   ["HOT-MARKER new %d " % i * 3 for i in range(ROWS)])
    return before, after


def main():
    with tempfile.TemporaryDirectory() as tmp:
        before, after = plain_states(tmp)
    assert len(before) % PAGE == 0 and len(after) > len(before)
    k = db_key(PASSWORD)[1]
    enc_before = encrypt_file(k, before)
    enc_after = encrypt_file(k, after)
    pages = len(before) // PAGE

    changed = [n for n in range(1, pages + 1)
               if before[(n - 1) * PAGE:n * PAGE] != after[(n - 1) * PAGE:n * PAGE]]
    assert 1 in changed and len(changed) >= 2
    stored = header(len(changed), pages)
    plain = header(len(changed), pages)
    differ = 0
    for n in changed:
        image = enc_before[(n - 1) * PAGE:n * PAGE]
        plain_image = before[(n - 1) * PAGE:n * PAGE]
        stored += record(n, image, NONCE + page_sum(image))
        plain += record(n, image, NONCE + page_sum(plain_image))
        differ += page_sum(image) != page_sum(plain_image)
    assert differ == len(changed), "the two conventions must differ on every record"

    zero = header(0, pages)
    for n in changed:
        zero += record(n, noise(b"zero %d" % n, PAGE), 0)
    image = noise(b"bad page 1", PAGE)
    badsum = header(1, pages) + record(1, image, NONCE + page_sum(image) + 1)

    os.makedirs("hot", exist_ok=True)
    for name, data in (("before.kdb", enc_before), ("after.kdb", enc_after), ("stored.journal", stored),
                       ("plain.journal", plain), ("zero.journal", zero), ("badsum.journal", badsum)):
        with open(os.path.join("hot", name), "wb") as f:
            f.write(data)


main()
