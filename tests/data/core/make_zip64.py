#!/usr/bin/env python3
# Writes zip64.zip: a ZIP64 archive in which every size and offset of the central directory and
# of the end record is kept in ZIP64 fields (the 32-bit fields hold 0xFFFFFFFF), as archivers do
# for entries and archives beyond 4 GiB. Two entries: a.txt stored, sub/b.txt deflated.
# Also writes zip64_infozip.zip with Info-ZIP's "zip -fz" (forced ZIP64) when zip is installed.
import os, struct, subprocess, tempfile, zlib

def entry(name, data, method):
    body = zlib.compress(data)[2:-4] if method == 8 else data
    return name.encode(), data, body, method, zlib.crc32(data)

entries = [entry('a.txt', b'alpha\n', 0), entry('sub/b.txt', b'line of text\n' * 300, 8)]
out, central = b'', b''
for name, data, body, method, crc in entries:
    offset = len(out)
    extra = struct.pack('<HHQQ', 1, 16, len(data), len(body))
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, method, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                       len(name), len(extra)) + name + extra + body
    cextra = struct.pack('<HHQQQ', 1, 24, len(data), len(body), offset)
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031e, 45, 0, method, 0, 0x21, crc, 0xFFFFFFFF,
                           0xFFFFFFFF, len(name), len(cextra), 0, 0, 0, 0o100644 << 16, 0xFFFFFFFF) + name + cextra
cd_offset = len(out)
out += central
eocd64 = len(out)
out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, len(entries), len(entries), len(central), cd_offset)
out += struct.pack('<IIQI', 0x07064b50, 0, eocd64, 1)
out += struct.pack('<IHHHHIIH', 0x06054b50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'zip64.zip'), 'wb') as f:
    f.write(out)

with tempfile.TemporaryDirectory() as tmp:
    os.mkdir(os.path.join(tmp, 'sub'))
    for name, data, _, _, _ in entries:
        with open(os.path.join(tmp, name.decode()), 'wb') as f:
            f.write(data)
    target = os.path.join(here, 'zip64_infozip.zip')
    if os.path.exists(target):
        os.remove(target)
    subprocess.run(['zip', '-q', '-X', '-fz', target, 'a.txt', 'sub/b.txt'], cwd=tmp, check=True)
