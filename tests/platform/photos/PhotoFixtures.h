#pragma once

// Pictures made in the tests themselves: images built pixel by pixel and
// written as JPEG by the photos module, and PNG files assembled byte by byte
// with zlib, so the PNG reader is checked against an independent writer.
// Header-only, for every test program that needs photos.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/photos/Image.h"

namespace tabulink::test::photos {

using Pixel = pf::photos::Image::Pixel;

inline constexpr Pixel kRed{255, 0, 0, 255};
inline constexpr Pixel kGreen{0, 255, 0, 255};
inline constexpr Pixel kBlue{0, 0, 255, 255};
inline constexpr Pixel kWhite{255, 255, 255, 255};
inline constexpr Pixel kBlack{0, 0, 0, 255};
inline constexpr Pixel kClear{0, 0, 0, 0};

// `w` x `h` pixels; the left half (x < w / 2) `left`, the rest `right`.
inline std::shared_ptr<pf::photos::Image> splitImage(int w, int h, Pixel left, Pixel right,
                                                     pf::photos::ImageOrientation o = pf::photos::ImageOrientation::Up) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Pixel p = x < w / 2 ? left : right;
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return pf::photos::Image::create(w, h, std::move(rgba), 1, o);
}

inline std::shared_ptr<pf::photos::Image> solidImage(int w, int h, Pixel p) { return splitImage(w, h, p, p); }

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A JPEG photo of `w` x `h` pixels, split `left` / `right`, at `path`.
inline void writeJpegPhoto(const std::filesystem::path& path, int w, int h, Pixel left = kRed, Pixel right = kBlue) {
    auto bytes = splitImage(w, h, left, right)->jpegRepresentation(1.0);
    writeBytes(path, bytes.value_or(""));
}

inline void put32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
    std::string c;
    put32(c, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    c += body;
    put32(c, static_cast<std::uint32_t>(
                 ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return c;
}

// A PNG file: IHDR for the given header fields, optional PLTE and tRNS, and
// `rows` (each starting with its filter byte) deflated into one IDAT.
inline std::string pngFile(std::uint32_t w, std::uint32_t h, int bitDepth, int colorType, const std::string& rows,
                           const std::string& palette = {}, const std::string& transparency = {},
                           int interlace = 0) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += static_cast<char>(bitDepth);
    ihdr += static_cast<char>(colorType);
    ihdr += '\0';  // compression
    ihdr += '\0';  // filter
    ihdr += static_cast<char>(interlace);
    png += pngChunk("IHDR", ihdr);
    if (!palette.empty()) png += pngChunk("PLTE", palette);
    if (!transparency.empty()) png += pngChunk("tRNS", transparency);
    uLongf size = ::compressBound(static_cast<uLong>(rows.size()));
    std::string deflated(size, '\0');
    ::compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
               static_cast<uLong>(rows.size()));
    deflated.resize(size);
    png += pngChunk("IDAT", deflated);
    png += pngChunk("IEND", "");
    return png;
}

// An EXIF APP1 segment naming `orientation`, in big-endian ("MM") or
// little-endian ("II") order, put right after the JPEG's start marker.
inline std::string withExifOrientation(const std::string& jpeg, int orientation, bool bigEndian = true) {
    auto u16 = [&](std::string& s, unsigned v) {
        if (bigEndian) {
            s += static_cast<char>(v >> 8);
            s += static_cast<char>(v & 0xFF);
        } else {
            s += static_cast<char>(v & 0xFF);
            s += static_cast<char>(v >> 8);
        }
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        if (bigEndian) {
            u16(s, v >> 16);
            u16(s, v & 0xFFFF);
        } else {
            u16(s, v & 0xFFFF);
            u16(s, v >> 16);
        }
    };
    std::string tiff = bigEndian ? "MM" : "II";
    u16(tiff, 42);
    u32(tiff, 8);  // first IFD right after the header
    u16(tiff, 1);  // one entry
    u16(tiff, 0x0112);
    u16(tiff, 3);  // SHORT
    u32(tiff, 1);
    u16(tiff, static_cast<unsigned>(orientation));
    u16(tiff, 0);
    u32(tiff, 0);  // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::string segment("\xFF\xE1", 2);
    const std::size_t length = payload.size() + 2;
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

}  // namespace tabulink::test::photos
