#!/usr/bin/env python3
"""Generates storage/sql/sqlite3_unicode_tables.inc, the character tables of the
Unicode SQL functions (fold, lower, upper, title, unaccent).

The tables describe Unicode 5.1.0 on the Basic Multilingual Plane. They are
derived from a newer Unicode Character Database (Debian's unicode-data,
/usr/share/unicode) by keeping only characters whose age is 5.1 or older: a
mapping is kept only when its source and every unit of its target existed in
5.1, which also drops case pairs that were introduced later for characters
that already existed (Cherokee, Georgian Mtavruli, Latin additions).

Usage: gen_unicode_tables.py [--ucd DIR] [--out FILE] [--summary]
"""

import argparse
import os
import re
import sys

MAX_AGE = (5, 1)
UNCHANGED = 0xFFFF

# Ligatures without a decomposition that unaccent spells out.
LIGATURES = {0x00C6: "AE", 0x00E6: "ae", 0x0152: "OE", 0x0153: "oe"}

# Letters with a stroke, hook, bar, curl, tail or a like modifier and no
# decomposition, in any script: "<...> LETTER <BASE> WITH <MODIFIER>" or
# "<...> LETTER BARRED <BASE>", where "<...> LETTER <BASE>" exists.
MODIFIED_LETTER = re.compile(r"^(.*\bLETTER) (?:BARRED (.+)|(.+?) WITH .+)$")


def read_ranges(path):
    """Yields (first, last, fields) for every data line of a UCD range file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            r = fields[0].split("..")
            yield int(r[0], 16), int(r[-1], 16), fields[1:]


class Ucd:
    def __init__(self, folder):
        self.age = {}
        for a, b, f in read_ranges(os.path.join(folder, "DerivedAge.txt")):
            v = tuple(int(x) for x in f[0].split("."))
            for c in range(a, b + 1):
                self.age[c] = v
        self.data = {}
        with open(os.path.join(folder, "UnicodeData.txt"), encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split(";")
                self.data[int(fields[0], 16)] = fields
        self.by_name = {f[1]: c for c, f in self.data.items()}
        self.folding = []
        for a, _, f in read_ranges(os.path.join(folder, "CaseFolding.txt")):
            self.folding.append((a, f[0], int(f[1].split()[0], 16), len(f[1].split())))

    def old(self, c):
        return c <= 0xFFFF and c in self.age and self.age[c] <= MAX_AGE

    def category(self, c):
        f = self.data.get(c)
        return f[2] if f else "Cn"

    def is_mark(self, c):
        return self.category(c).startswith("M")


def simple_mapping(ucd, field, fallback=None):
    out = {}
    for c, f in ucd.data.items():
        if not ucd.old(c):
            continue
        v = f[field] or (f[fallback] if fallback is not None else "")
        if not v:
            continue
        t = int(v, 16)
        if t != c and ucd.old(t):
            out[c] = [t]
    return out


def case_folding(ucd):
    out = {}
    for c, status, t, n in ucd.folding:
        if status in ("C", "S") and n == 1 and ucd.old(c) and ucd.old(t):
            out[c] = [t]
    return out


def unaccent_table(ucd):
    memo = {}

    def full_decomposition(c):
        d = ucd.data.get(c, [""] * 6)[5]
        if not d:
            return [c]
        units = [int(x, 16) for x in d.split() if not x.startswith("<")]
        out = []
        for u in units:
            out += full_decomposition(u)
        return out

    def modified_base(c):
        m = MODIFIED_LETTER.match(ucd.data[c][1])
        if not m:
            return None
        base = "%s %s" % (m.group(1), m.group(2) or m.group(3))
        b = ucd.by_name.get(base)
        return b if b is not None and ucd.old(b) else None

    def unaccent(c):
        if c in memo:
            return memo[c]
        memo[c] = [c]
        if c < 0x80 or c not in ucd.data or ucd.is_mark(c):
            r = [c]
        elif c in LIGATURES:
            r = [ord(x) for x in LIGATURES[c]]
        elif ucd.data[c][5]:
            r = []
            for u in full_decomposition(c):
                if not ucd.is_mark(u):
                    r += unaccent(u)
        else:
            b = modified_base(c)
            r = unaccent(b) if b is not None else [c]
        memo[c] = r
        return r

    out = {}
    for c in ucd.data:
        if not ucd.old(c) or c < 0x80:
            continue
        r = unaccent(c)
        if r and r != [c] and all(ucd.old(u) for u in r):
            out[c] = r
    return out


class Table:
    """Two-stage table: index[c >> shift] -> block; a block has a position
    array (block size + 1 bytes) into its data array of 16-bit units."""

    def __init__(self, name, maps, shift):
        self.name = name
        self.shift = shift
        size = 1 << shift
        self.index = []
        self.blocks = []  # list of (positions, [data per map])
        seen = {}
        for b in range(0x10000 >> shift):
            entries = [[m.get(c, [UNCHANGED]) for c in range(b * size, (b + 1) * size)]
                       for m in maps]
            key = tuple(tuple(tuple(e) for e in em) for em in entries)
            if key not in seen:
                positions, datas = None, []
                for em in entries:
                    pos, data = [0], []
                    for e in em:
                        data += e
                        pos.append(len(data))
                    if positions is not None and positions != pos:
                        raise SystemExit("%s: shared positions differ" % name)
                    if pos[-1] > 255:
                        raise SystemExit("%s: block %d too long" % (name, b))
                    positions = pos
                    datas.append(data)
                seen[key] = len(self.blocks)
                self.blocks.append((positions, datas))
            self.index.append(seen[key])
        if len(self.blocks) > 256:
            raise SystemExit("%s: too many blocks" % name)


def c_array(ctype, name, values, per_line=16, fmt="%d"):
    lines = ["static const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def emit(table, data_names):
    out = []
    n = table.name
    out.append(c_array("unsigned char", "ku_%s_index" % n, table.index, 32))
    pos = [p for positions, _ in table.blocks for p in positions]
    out.append(c_array("unsigned char", "ku_%s_pos" % n, pos, 33))
    for i, dn in enumerate(data_names):
        starts, data = [], []
        for _, datas in table.blocks:
            starts.append(len(data))
            data += datas[i]
        out.append(c_array("unsigned short", "ku_%s_start" % dn, starts, 16))
        out.append(c_array("unsigned short", "ku_%s_data" % dn, data, 12, "0x%04X"))
    return "\n\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--ucd", default="/usr/share/unicode")
    ap.add_argument("--out", default=os.path.join(here, "..", "storage", "sqlite3_unicode_tables.inc"))
    ap.add_argument("--summary", action="store_true", help="print the table sizes only")
    args = ap.parse_args()

    ucd = Ucd(args.ucd)
    fold = case_folding(ucd)
    lower = simple_mapping(ucd, 13)
    upper = simple_mapping(ucd, 12)
    title = simple_mapping(ucd, 14, fallback=12)
    unaccent = unaccent_table(ucd)

    t_fold = Table("fold", [fold], 5)
    t_lower = Table("lower", [lower], 5)
    t_case = Table("case", [upper, title], 6)
    t_unaccent = Table("unaccent", [unaccent], 5)

    longest = max(unaccent, key=lambda c: (len(unaccent[c]), -c))
    summary = [
        "fold %d changed, %d blocks" % (len(fold), len(t_fold.blocks)),
        "lower %d changed, %d blocks" % (len(lower), len(t_lower.blocks)),
        "upper %d changed, title %d changed, %d blocks" % (len(upper), len(title), len(t_case.blocks)),
        "unaccent %d changed, %d blocks, longest U+%04X (%d units)"
        % (len(unaccent), len(t_unaccent.blocks), longest, len(unaccent[longest])),
    ]
    print("\n".join(summary))
    if args.summary:
        return

    header = [
        "/* Generated by tools/gen_unicode_tables.py from the Unicode Character",
        "   Database, restricted to characters of Unicode 5.1.0 or older on the",
        "   Basic Multilingual Plane. Do not edit.",
        "",
    ] + ["   " + s for s in summary] + ["*/"]
    parts = ["\n".join(header)]
    parts.append(emit(t_fold, ["fold"]))
    parts.append(emit(t_lower, ["lower"]))
    parts.append(emit(t_case, ["upper", "title"]))
    parts.append(emit(t_unaccent, ["unaccent"]))
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n\n".join(parts) + "\n")


if __name__ == "__main__":
    sys.exit(main())
