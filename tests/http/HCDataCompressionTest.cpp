/*
 * Checks the gzip compressor and the gzip/zlib decompressor against zlib itself, with zlib's
 * output as independent input and zlib's inflate as independent reader. The tests cover whole
 * buffers, byte-at-a-time chunks and empty input. They also cover trailing garbage, truncated
 * streams, corrupt data, and large expansions up to and past the inflate cap, both whole and in
 * chunks. A fixture with a temporary folder round-trips files at lengths around the 256 KiB chunk
 * and checks the error message for each file failure.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "http/HCDataCompressor.h"
#include "http/HCDataDecompressor.h"
#include "http/HCHTTPRequest.h"
#include "http/HCError.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes that compress a little: random words from a small set.
Bytes sampleBytes(std::size_t length, unsigned seed = 7) {
    // rng() % 6 picks one of the six words, and the fixed seed makes the output the same on every
    // run. The last word is cut so the result is exactly `length` bytes.
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "{FirstName} ", "0123456789 "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < length) {
        const char* w = words[rng() % 6];
        for (const char* p = w; *p && out.size() < length; ++p) out.push_back(static_cast<std::uint8_t>(*p));
    }
    return out;
}

// zlib itself, with a chosen wrapper (31 gzip, 15 zlib), as the independent
// writer of test input.
Bytes zlibDeflate(const Bytes& input, int windowBits) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The output buffer is deflateBound plus slack, so a single Z_FINISH call must finish the
    // stream, which the Z_STREAM_END expectation checks.
    Bytes out(deflateBound(&zs, input.size()) + 64);
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// zlib itself reading a gzip stream whole; nullopt unless the stream is
// complete and nothing follows it.
std::optional<Bytes> zlibInflateGzip(const Bytes& input) {
    z_stream zs{};
    if (inflateInit2(&zs, 31) != Z_OK) return std::nullopt;
    Bytes out;
    Bytes buffer(65536);
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    int status = Z_OK;
    // inflate returns Z_BUF_ERROR when it can make no progress, for example when the input runs
    // out before the stream ends. Breaking there keeps the loop from spinning on truncated input.
    while (status == Z_OK) {
        zs.next_out = buffer.data();
        zs.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
        if (status == Z_BUF_ERROR) break;
    }
    // The result counts only when the stream reached its end and no input remains, so both
    // trailing bytes and a cut stream give nullopt.
    const bool whole = status == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole) return std::nullopt;
    return out;
}

// A gzip stream of `length` zero bytes, written chunk by chunk so the test
// never holds the inflated form.
Bytes gzipOfZeros(std::size_t length) {
    z_stream zs{};
    // Level 9 with a gzip wrapper (31) and memLevel 9 gives a stream of zeros many times smaller
    // than its inflated size.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes out;
    Bytes buffer(1 << 16);
    std::size_t left = length;
    int flush = Z_NO_FLUSH;
    // The same 1 MiB zero buffer is fed again each round, and Z_FINISH goes out with the last
    // piece. A length of 0 makes one Z_FINISH round with no input, which gives an empty-body gzip
    // stream.
    do {
        const std::size_t n = std::min(left, zeros.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = const_cast<Bytef*>(zeros.data());
        zs.avail_in = static_cast<uInt>(n);
        // A completely filled output buffer means deflate may still owe output, so the loop drains
        // until a call leaves room in the buffer.
        do {
            zs.next_out = buffer.data();
            zs.avail_out = static_cast<uInt>(buffer.size());
            deflate(&zs, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    return out;
}

pf::Data data(const Bytes& b) { return pf::Data{b}; }

TEST(HCDataCompressor, WholeBuffersMakeCompleteGzipStreams) {
    const struct {
        const char* label;
        Bytes input;
    } cases[] = {
        {"one byte", {0x41}},
        {"short text", text("To: {Mobile}\nMessage: Hello {FirstName}")},
        {"a body larger than its half", sampleBytes(100'000)},
        {"bytes that do not compress", [] {
             Bytes b(70'000);
             std::mt19937 rng(3);
             for (auto& x : b) x = static_cast<std::uint8_t>(rng());
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pf::Error error;
        auto gz = HCDataCompressor::compressData(data(c.input), &error);
        ASSERT_TRUE(gz.has_value());
        EXPECT_FALSE(error);
        // Eighteen bytes is gzip's 10-byte header plus its 8-byte CRC and length trailer, and 0x1f
        // 0x8b is gzip's magic number.
        ASSERT_GE(gz->bytes.size(), 18u);
        EXPECT_EQ(gz->bytes[0], 0x1f);
        EXPECT_EQ(gz->bytes[1], 0x8b);
        EXPECT_EQ(zlibInflateGzip(gz->bytes), std::optional<Bytes>(c.input));
        // And back through the library's own reader.
        auto back = HCDataDecompressor::uncompressData(*gz, &error);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->bytes, c.input);
    }
}

TEST(HCDataCompressor, ChunksFedOneByOneMakeOneStream) {
    const Bytes input = sampleBytes(5000);
    auto compressor = HCDataCompressor::compressor();
    ASSERT_TRUE(compressor->streamReady());
    Bytes gz;
    // One byte at a time: each chunk is far smaller than any buffer estimate.
    for (std::size_t i = 0; i < input.size(); ++i) {
        pf::Error error;
        // Only the last byte's call passes true, which ends the stream. Every earlier call must
        // still return a value, though it may be empty while zlib buffers the input.
        auto out = compressor->compressBytes(&input[i], 1, &error, i + 1 == input.size());
        ASSERT_FALSE(error) << i;
        ASSERT_TRUE(out.has_value()) << i;
        gz.insert(gz.end(), out->bytes.begin(), out->bytes.end());
    }
    // After the final chunk the stream closes with no error and is no longer ready.
    EXPECT_FALSE(compressor->closeStream());
    EXPECT_FALSE(compressor->streamReady());
    EXPECT_EQ(zlibInflateGzip(gz), std::optional<Bytes>(input));
}

TEST(HCDataCompression, EmptyInputGivesNothingAndNoError) {
    pf::Error error;
    EXPECT_FALSE(HCDataCompressor::compressData(pf::Data{}, &error).has_value());
    EXPECT_FALSE(HCDataDecompressor::uncompressData(pf::Data{}, &error).has_value());
    EXPECT_FALSE(HCDataCompressor::compressor()->compressBytes(nullptr, 0, &error, true).has_value());
    EXPECT_FALSE(HCDataDecompressor::decompressor()->uncompressBytes(nullptr, 0, &error).has_value());
    EXPECT_FALSE(error);
}

TEST(HCDataDecompressor, ReadsGzipAndZlibInputAndStopsAtTheEnd) {
    const Bytes body = sampleBytes(20'000);
    // Text appended after a complete gzip stream, and a stream cut to half its length, test what
    // the reader does with bytes past the end and with an early end.
    Bytes gzipWithTrailingBytes = zlibDeflate(body, 31);
    for (std::uint8_t b : text("GARBAGE AFTER THE END")) gzipWithTrailingBytes.push_back(b);
    Bytes truncated = zlibDeflate(body, 31);
    truncated.resize(truncated.size() / 2);
    const struct {
        const char* label;
        Bytes input;
        std::optional<Bytes> expected;  // nullopt: the whole body
        bool prefixOnly;                // the output is the start of the body
    } cases[] = {
        {"gzip", zlibDeflate(body, 31), std::nullopt, false},
        {"zlib", zlibDeflate(body, 15), std::nullopt, false},
        {"bytes after the end are ignored", gzipWithTrailingBytes, std::nullopt, false},
        {"one byte of body", zlibDeflate({0x7a}, 31), Bytes{0x7a}, false},
        {"a stream cut short gives what it has", truncated, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pf::Error error;
        auto out = HCDataDecompressor::uncompressData(data(c.input), &error);
        EXPECT_FALSE(error) << error.localizedDescription;
        ASSERT_TRUE(out.has_value());
        const Bytes& expected = c.expected ? *c.expected : body;
        // For a truncated stream, the output only has to be a non-empty proper prefix of the body,
        // with no error.
        if (c.prefixOnly) {
            ASSERT_LT(out->bytes.size(), expected.size());
            EXPECT_GT(out->bytes.size(), 0u);
            EXPECT_TRUE(std::equal(out->bytes.begin(), out->bytes.end(), expected.begin()));
        } else {
            EXPECT_EQ(out->bytes, expected);
        }
    }
}

TEST(HCDataDecompressor, GarbageFailsWithZlibsDataError) {
    pf::Error error;
    EXPECT_FALSE(HCDataDecompressor::uncompressData(data(text("this is not compressed at all")), &error));
    EXPECT_EQ(error.domain, kHCHTTPRequestErrorDomain);
    EXPECT_EQ(error.code, HCErrorCompression);
    // -3 is zlib's Z_DATA_ERROR code, which appears in the message unchanged.
    EXPECT_EQ(error.localizedDescription, "Decompression of data failed with code -3");
    // Without an error out-parameter the failure shows as the empty result.
    EXPECT_FALSE(HCDataDecompressor::uncompressData(data(text("still not")), nullptr));
}

TEST(HCDataDecompressor, ALargeExpansionComesBackWhole) {
    // 16 MiB of zeros is a few kilobytes compressed: the buffer grows many
    // times from its first estimate, and zlib owes output after the input is
    // taken.
    const std::size_t length = 16u << 20;
    const Bytes gz = gzipOfZeros(length);
    // Under 40,000 bytes for 16 MiB means the output is more than 400 times the input, so the
    // decompressor must grow its buffer well past any estimate based on the input size.
    ASSERT_LT(gz.size(), 40'000u);
    pf::Error error;
    auto out = HCDataDecompressor::uncompressData(data(gz), &error);
    ASSERT_TRUE(out.has_value()) << error.localizedDescription;
    ASSERT_EQ(out->bytes.size(), length);
    EXPECT_EQ(std::count(out->bytes.begin(), out->bytes.end(), 0), static_cast<long>(length));
}

TEST(HCDataDecompressor, InflatingPastTheCapFails) {
    // The cap's message reads 67108864, which is 64 MiB. This input inflates to 1 MiB past the
    // cap.
    const Bytes gz = gzipOfZeros(HCHTTPRequest::kMaximumResponseLength + (1u << 20));
    pf::Error error;
    EXPECT_FALSE(HCDataDecompressor::uncompressData(data(gz), &error).has_value());
    EXPECT_EQ(error.code, HCErrorCompression);
    EXPECT_EQ(error.localizedDescription,
              "Decompression of data failed because it inflates to more than 67108864 bytes");

    // The cap counts the stream, not the chunk: small chunks reach it too.
    auto d = HCDataDecompressor::decompressor();
    pf::Error chunkError;
    bool failed = false;
    // Feeding the stream in 4096-byte pieces stops at the first failure. Each piece is small, so
    // the failure shows the cap counts the stream's total output.
    for (std::size_t at = 0; at < gz.size() && !failed; at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, gz.size() - at);
        failed = !d->uncompressBytes(gz.data() + at, n, &chunkError).has_value();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(chunkError.code, HCErrorCompression);

    // An object or a call given a cap of its own obeys that one.
    auto small = HCDataDecompressor::decompressor();
    // A cap of 1000 on this object rejects 1001 bytes. The call overload with a cap of 1000
    // accepts exactly 1000.
    small->setMaximumInflatedLength(1000);
    const Bytes past = gzipOfZeros(1001);
    EXPECT_FALSE(small->uncompressBytes(past.data(), past.size(), &chunkError));
    EXPECT_EQ(chunkError.localizedDescription, "Decompression of data failed because it inflates to more than 1000 bytes");
    EXPECT_TRUE(HCDataDecompressor::uncompressData(data(gzipOfZeros(1000)), 1000, &error).has_value());

    // Exactly at the cap is allowed.
    auto atCap = HCDataDecompressor::uncompressData(data(gzipOfZeros(HCHTTPRequest::kMaximumResponseLength)), &error);
    ASSERT_TRUE(atCap.has_value());
    EXPECT_EQ(atCap->bytes.size(), HCHTTPRequest::kMaximumResponseLength);
}

class FileCompression : public testing::Test {
protected:
    std::string path(const char* name) const { return (dir_.path() / name).string(); }
    static Bytes read(const std::string& p) {
        auto v = tabulink::test::readFileBytes(p);
        return Bytes(v.begin(), v.end());
    }
    static void write(const std::string& p, const Bytes& b) {
        tabulink::test::writeFileBytes(p, std::string(b.begin(), b.end()));
    }

    tabulink::test::TempDir dir_;
};

TEST_F(FileCompression, FilesRoundTripWhateverTheirLength) {
    // 262144 is 256 KiB. The lengths sit just below, at, and just past multiples of it, plus empty
    // and one byte.
    const std::size_t chunk = 262144;
    const struct {
        const char* label;
        std::size_t length;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"one chunk less one", chunk - 1},
        {"exactly one chunk", chunk},
        {"exactly two chunks", 2 * chunk},
        {"two chunks and a bit", 2 * chunk + 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Using the length as the seed gives each case different contents.
        const Bytes input = sampleBytes(c.length, static_cast<unsigned>(c.length));
        write(path("in"), input);
        pf::Error error;
        ASSERT_TRUE(HCDataCompressor::compressDataFromFile(path("in"), path("in.gz"), &error))
            << error.localizedDescription;
        // Always one complete gzip stream, read by zlib itself.
        EXPECT_EQ(zlibInflateGzip(read(path("in.gz"))), std::optional<Bytes>(input));
        ASSERT_TRUE(HCDataDecompressor::uncompressDataFromFile(path("in.gz"), path("out"), &error))
            << error.localizedDescription;
        EXPECT_EQ(read(path("out")), input);
    }
}

TEST_F(FileCompression, FileFailuresNameWhatFailed) {
    pf::Error error;
    // A missing source fails, but the destination has already been created and is left empty.
    EXPECT_FALSE(HCDataCompressor::compressDataFromFile(path("missing"), path("dest.gz"), &error));
    EXPECT_EQ(error.code, HCErrorCompression);
    EXPECT_EQ(error.localizedDescription, "Compression of " + path("missing") + " failed the file does not exist");
    // The destination was made first, and stays, empty.
    EXPECT_TRUE(std::filesystem::exists(path("dest.gz")));
    EXPECT_EQ(std::filesystem::file_size(path("dest.gz")), 0u);

    EXPECT_FALSE(HCDataDecompressor::uncompressDataFromFile(path("missing"), path("dest"), &error));
    EXPECT_EQ(error.localizedDescription, "Decompression of " + path("missing") + " failed the file does not exist");

    write(path("in"), text("x"));
    const std::string unwritable = path("no-such-folder/out");
    // A destination inside a folder that does not exist fails, and the message names both paths.
    EXPECT_FALSE(HCDataCompressor::compressDataFromFile(path("in"), unwritable, &error));
    EXPECT_EQ(error.localizedDescription,
              "Compression of " + path("in") + " failed because we were to create a file at " + unwritable);

    // A folder opens but cannot be read.
    std::filesystem::create_directory(path("folder"));
    // A folder opens as a source but cannot be read, and that failure carries an underlying error.
    EXPECT_FALSE(HCDataDecompressor::uncompressDataFromFile(path("folder"), path("dest"), &error));
    EXPECT_EQ(error.localizedDescription,
              "Decompression of " + path("folder") + " failed because we were unable to read from the source data file");
    EXPECT_TRUE(hcUnderlyingError(error).has_value());

    // A broken stream fails with zlib's error, unchanged.
    write(path("bad.gz"), text("not gzip at all"));
    // A file that is not gzip fails with the same zlib data-error message as in-memory garbage.
    EXPECT_FALSE(HCDataDecompressor::uncompressDataFromFile(path("bad.gz"), path("dest"), &error));
    EXPECT_EQ(error.localizedDescription, "Decompression of data failed with code -3");
}

}  // namespace
