#!/bin/sh
# Makes the small PNG and JPEG fixtures of the decoder tests with ImageMagick from its built-in
# patterns, and the hostile PNGs byte by byte. The files are committed; run this script only to
# change them (its output may differ slightly between ImageMagick versions).
set -eu
cd "$(dirname "$0")"
# A colour picture with soft edges and hard ones, and the same with a transparent ramp.
convert -size 61x45 gradient:red-blue \( -size 61x45 pattern:checkerboard \) -compose multiply -composite \
    -swirl 120 base.ppm
convert base.ppm \( -size 61x45 gradient:white-none \) -compose copyopacity -composite base_alpha.png

convert -size 50x13 pattern:vertical2 -colorspace gray -depth 1 -define png:color-type=0 -define png:bit-depth=1 grey1.png
convert base.ppm -colorspace gray -define png:color-type=0 -define png:bit-depth=8 grey8.png
convert base.ppm -define png:color-type=2 -define png:bit-depth=8 rgb8.png
convert base.ppm -depth 16 -define png:color-type=2 -define png:bit-depth=16 rgb16.png
convert base.ppm -colors 4 -depth 2 -define png:color-type=3 pal2.png
convert base.ppm -colors 16 -define png:color-type=3 -define png:bit-depth=4 pal4.png
convert base.ppm -colors 200 -define png:color-type=3 -define png:bit-depth=8 pal8.png
convert base_alpha.png -channel A -threshold 50% +channel -colors 60 PNG8:pal8_trns.png
convert base_alpha.png -colorspace gray -define png:color-type=4 -define png:bit-depth=8 greyalpha8.png
convert base_alpha.png -define png:color-type=6 -define png:bit-depth=8 -interlace PNG rgba8_interlaced.png
convert base_alpha.png -depth 16 -define png:color-type=6 -define png:bit-depth=16 rgba16.png
convert -size 100x60 gradient:yellow-navy \( -size 100x60 radial-gradient:white-none \) -compose copyopacity \
    -composite -depth 16 -define png:color-type=6 -define png:bit-depth=16 rgba16_100x60.png

convert base.ppm -quality 90 -sampling-factor 2x2 baseline420.jpg
convert base.ppm -quality 90 -sampling-factor 1x1 baseline444.jpg
convert base.ppm -quality 90 -interlace JPEG progressive.jpg
convert base.ppm -crop 1x45+30+0 +repage -quality 90 onewide.jpg
convert base.ppm -colorspace gray -quality 90 grey.jpg
rm base.ppm base_alpha.png

# PNGs whose first text or palette-suggestion chunk claims 1 GiB: 57 bytes each.
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
head = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))
for kind in (b'iTXt', b'zTXt', b'sPLT'):
    with open('huge_%s.png' % kind.decode(), 'wb') as f:
        f.write(head + struct.pack('>I', 1 << 30) + kind + b'k' * 16)
PY

# Four solid quadrants (red, green / blue, white) to see where EXIF orientation puts each corner,
# and the same picture as an Adobe-style CMYK JPEG (inverted samples, APP14 marker).
convert \( -size 16x8 xc:red xc:lime +append \) \( -size 16x8 xc:blue xc:white +append \) -append \
    -quality 95 -sampling-factor 1x1 quadrants.jpg
convert quadrants.jpg -colorspace CMYK -quality 95 -sampling-factor 1x1 quadrants_cmyk.jpg
