#!/usr/bin/env bash
# Makes the seed pictures of the picture fuzzer with other programs:
# libjpeg-turbo's cjpeg and jpegtran (Debian's libjpeg-turbo-progs) and its
# library (for CMYK) for the JPEGs, Python's zlib for the PNGs (chunks
# written by hand, so every colour type, depth and the interlaced form can
# be had). Run once by hand; the files are committed.
#
#   tests/fuzz/picture/make-corpus.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
rm -f "$out"/*

# The pictures cjpeg starts from: colour and grey gradients of a few sizes,
# from one pixel to wider than any row's box.
/usr/bin/python3 - "$scratch" <<'PY'
import sys
folder = sys.argv[1]
def ppm(name, w, h, grey=False):
    with open('%s/%s' % (folder, name), 'wb') as f:
        f.write(b'%s\n%d %d\n255\n' % (b'P5' if grey else b'P6', w, h))
        for y in range(h):
            for x in range(w):
                r, g, b = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x + y) * 7 % 256)
                f.write(bytes([r]) if grey else bytes([r, g, b]))
ppm('one.ppm', 1, 1)
ppm('small.ppm', 16, 12)
ppm('wide.ppm', 130, 9)
ppm('tall.ppm', 5, 140)
ppm('odd.ppm', 37, 23)
ppm('grey.pgm', 24, 17, grey=True)
PY

cjpeg -quality 75 "$scratch/small.ppm" > "$out/jpeg-baseline-420.jpg"
cjpeg -quality 90 -sample 1x1 "$scratch/odd.ppm" > "$out/jpeg-baseline-444.jpg"
cjpeg -quality 60 -sample 2x1 "$scratch/wide.ppm" > "$out/jpeg-wide-422.jpg"
cjpeg -quality 50 "$scratch/tall.ppm" > "$out/jpeg-tall.jpg"
cjpeg -quality 80 "$scratch/one.ppm" > "$out/jpeg-one-pixel.jpg"
cjpeg -quality 70 -grayscale "$scratch/odd.ppm" > "$out/jpeg-grey.jpg"
cjpeg -quality 70 "$scratch/grey.pgm" > "$out/jpeg-grey-source.jpg"
cjpeg -quality 70 -progressive "$scratch/wide.ppm" > "$out/jpeg-progressive.jpg"
cjpeg -quality 70 -progressive -sample 1x1 "$scratch/odd.ppm" > "$out/jpeg-progressive-444.jpg"
cjpeg -quality 70 -arithmetic "$scratch/small.ppm" > "$out/jpeg-arithmetic.jpg"
cjpeg -quality 70 -restart 1 "$scratch/wide.ppm" > "$out/jpeg-restart.jpg"
cjpeg -quality 70 -optimize -smooth 30 "$scratch/odd.ppm" > "$out/jpeg-optimized.jpg"
cjpeg -quality 100 -dct float "$scratch/small.ppm" > "$out/jpeg-quality-100.jpg"
jpegtran -progressive -arithmetic "$out/jpeg-baseline-420.jpg" > "$out/jpegtran-progressive-arithmetic.jpg"
jpegtran -restart 2 -progressive "$out/jpeg-tall.jpg" > "$out/jpegtran-progressive-restart.jpg"

# CMYK and YCCK, as print programs write them (cjpeg reads no CMYK): made
# with libjpeg-turbo's own compressor, which adds Adobe's marker.
cat > "$scratch/cmyk.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
    const int w = 21, h = 13;
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    FILE* f = fopen(argv[1], "wb");
    if (!f) return 1;
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, strcmp(argv[2], "ycck") == 0 ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&c, 80, TRUE);
    jpeg_start_compress(&c, TRUE);
    unsigned char row[4 * 21];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[4 * x] = (unsigned char)(x * 12);
            row[4 * x + 1] = (unsigned char)(y * 19);
            row[4 * x + 2] = (unsigned char)((x + y) * 7);
            row[4 * x + 3] = (unsigned char)(255 - x * 5);
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(f) != 0;
}
C
cc -o "$scratch/cmyk" "$scratch/cmyk.c" -ljpeg
"$scratch/cmyk" "$out/jpeg-cmyk.jpg" cmyk
"$scratch/cmyk" "$out/jpeg-ycck.jpg" ycck

# EXIF orientations (3, 6, 8 in big- and little-endian order) and a PNG of
# every kind.
/usr/bin/python3 - "$out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]

def exif(jpeg, orientation, big):
    e = '>' if big else '<'
    tiff = (b'MM' if big else b'II') + struct.pack(e + 'HI', 42, 8) + struct.pack(e + 'H', 1)
    tiff += struct.pack(e + 'HHIHH', 0x0112, 3, 1, orientation, 0) + struct.pack(e + 'I', 0)
    payload = b'Exif\0\0' + tiff
    return jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(payload) + 2) + payload + jpeg[2:]

base = open('%s/jpeg-wide-422.jpg' % out, 'rb').read()
for orientation, big in ((3, True), (6, False), (8, True)):
    open('%s/jpeg-exif-%d.jpg' % (out, orientation), 'wb').write(exif(base, orientation, big))

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def png(name, w, h, depth, colour, sample, interlace=0, palette=None, trns=None, extra=b''):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = depth * channels
    def row(y, xs):
        values = []
        for x in xs:
            values.extend(sample(x, y))
        if bits >= 8:
            width = depth // 8
            return b''.join(v.to_bytes(width, 'big') for v in values)
        packed, acc, n = bytearray(), 0, 0
        for v in values:
            acc = acc << depth | v
            n += depth
            if n == 8:
                packed.append(acc)
                acc, n = 0, 0
        if n:
            packed.append(acc << (8 - n))
        return bytes(packed)
    raw = b''
    if interlace:
        passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
        for x0, y0, dx, dy in passes:
            xs = list(range(x0, w, dx))
            if not xs:
                continue
            for y in range(y0, h, dy):
                raw += b'\x01' + row(y, xs)  # marked Sub: any bytes are valid filtered data
    else:
        for y in range(h):
            raw += (b'\x02' if y % 2 else b'\x00') + row(y, range(w))  # None and Up, by turns
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, interlace))
    data += extra
    if palette is not None:
        data += chunk(b'PLTE', palette)
    if trns is not None:
        data += chunk(b'tRNS', trns)
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open('%s/%s' % (out, name), 'wb').write(data)

top = lambda depth: (1 << depth) - 1
grey = lambda depth: (lambda x, y: [(x + y) % (top(depth) + 1)])
rgb = lambda depth: (lambda x, y: [x * top(depth) // 119, y * top(depth) // 9, (x + y) * top(depth) // 128])
for depth in (1, 2, 4, 8, 16):
    png('png-grey-%d.png' % depth, 11, 7, depth, 0, grey(depth))
png('png-grey-transparent.png', 9, 5, 8, 0, grey(8), trns=struct.pack('>H', 3))
png('png-rgb-8.png', 100, 10, 8, 2, rgb(8))
png('png-rgb-16.png', 13, 6, 16, 2, rgb(16))
png('png-rgb-transparent.png', 10, 4, 8, 2, rgb(8), trns=struct.pack('>HHH', 0, 0, 0))
for depth in (1, 2, 4, 8):
    colours = 1 << depth
    png('png-palette-%d.png' % depth, 12, 9, depth, 3, lambda x, y, c=colours: [(x + 2 * y) % c],
        palette=bytes(i * 37 % 256 for i in range(3 * colours)), trns=bytes(range(0, 256, 256 // colours))[:colours // 2])
png('png-grey-alpha-8.png', 8, 8, 8, 4, lambda x, y: [x * 30, y * 30])
png('png-grey-alpha-16.png', 5, 3, 16, 4, lambda x, y: [x * 9000, 65535 - y * 9000])
png('png-rgba-8.png', 120, 6, 8, 6, lambda x, y: [x, y * 12, 255 - x, (x + y) * 3 % 256])
png('png-rgba-16.png', 6, 6, 16, 6, lambda x, y: [x * 10000, y * 10000, 30000, 65535 - x * 5000])
png('png-interlaced-rgb.png', 110, 9, 8, 2, rgb(8), interlace=1)
png('png-interlaced-palette.png', 3, 10, 4, 3, lambda x, y: [(x + y) % 16], interlace=1,
    palette=bytes(range(48)), trns=b'\x00\x80')
png('png-interlaced-one-pixel.png', 1, 1, 8, 6, lambda x, y: [10, 20, 30, 40], interlace=1)
png('png-interlaced-grey-16.png', 17, 100, 16, 0, grey(16), interlace=1)
png('png-gamma-srgb.png', 7, 7, 8, 2, rgb(8), extra=chunk(b'gAMA', struct.pack('>I', 45455)) + chunk(b'sRGB', b'\x00'))
PY
ls -l "$out"
