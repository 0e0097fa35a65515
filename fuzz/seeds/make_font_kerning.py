#!/usr/bin/env python3
# Writes the seeds of fuzz_font_kerning: the least fonts HarfBuzz reads (head, hhea, maxp, hmtx)
# with a Windows-form and an Apple-form 'kern' table, so the fuzzer starts from inputs that reach
# the kerning code rather than from bytes the font loader rejects at once.
import os, struct

def font(kern, glyphs=30):
    head = struct.pack('>IIIIHH16x4hHhhhh', 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000, 0, 0, 0, 0, 0, 8, 2, 0, 0)
    hhea = struct.pack('>Ihhh H 11h H', 0x10000, 800, -200, 0, 500, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, glyphs)
    maxp = struct.pack('>IH', 0x5000, glyphs)
    hmtx = struct.pack('>hh', 500, 0) * glyphs
    tables = sorted({b'head': head, b'hhea': hhea, b'hmtx': hmtx, b'kern': kern, b'maxp': maxp}.items())
    out = struct.pack('>IHHHH', 0x10000, len(tables), 64, 2, 16)
    offset, body = 12 + 16 * len(tables), b''
    for tag, data in tables:
        out += tag + struct.pack('>III', 0, offset, len(data))
        padded = data + b'\0' * (-len(data) % 4)
        body += padded
        offset += len(padded)
    return out + body

def format0(pairs):
    return struct.pack('>HHHH', len(pairs), 0, 0, 0) + b''.join(struct.pack('>HHh', *p) for p in sorted(pairs))

pairs = [(1, 2, -7), (2, 1, 9), (5, 7, -40)]
sub = format0(pairs)
windows = struct.pack('>HH', 0, 1) + struct.pack('>HHH', 0, 6 + len(sub), 1) + sub
apple = struct.pack('>II', 0x10000, 1) + struct.pack('>IHH', 8 + len(sub), 0, 0) + sub
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'font_kerning')
os.makedirs(here, exist_ok=True)
for name, kern in (('windows.ttf', windows), ('apple.ttf', apple)):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(font(kern))
