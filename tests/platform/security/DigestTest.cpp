/*
 * Tests the digest helpers. md5, sha1 and sha256 of in-memory bytes give 16, 20 and 32 byte
 * results whose hex() text must match fixed expected strings. sha256OfFile() gives the same result
 * for a file's bytes, or fails with an errno code and a message naming the path.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/security/Digest.h"
#include "tests/support/TestSupport.h"

using pf::security::Digest;

// The empty input and the single NUL byte check that the length comes from the std::string, not
// from a C-string terminator.
TEST(Digest, KnownVectors) {
    const struct {
        std::string input;
        const char* md5;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
        // A NUL byte is data, not the end of the input.
        {std::string(1, '\0'), "93b885adfe0da089cdf634904fd59f71", "5ba93c9db0cff93f52b521d7420e43f6eda2784f",
         "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    };
    for (const auto& c : cases) {
        // The md5 text labels each case, since the empty and NUL inputs would print as nothing.
        SCOPED_TRACE(c.md5);
        EXPECT_EQ(Digest::md5(c.input).bytes.size(), 16u);
        EXPECT_EQ(Digest::sha1(c.input).bytes.size(), 20u);
        EXPECT_EQ(Digest::sha256(c.input).bytes.size(), 32u);
        // hex() must write two lower-case digits per byte, so 16 bytes become 32 characters.
        EXPECT_EQ(Digest::hex(Digest::md5(c.input)), c.md5);
        EXPECT_EQ(Digest::hex(Digest::sha1(c.input)), c.sha1);
        EXPECT_EQ(Digest::hex(Digest::sha256(c.input)), c.sha256);
    }
}

// A file's digest is read in blocks: files shorter than, equal to and longer
// than a block give the published digests of their bytes.
TEST(Digest, AFilesDigestIsThatOfItsBytes) {
    tabulink::test::TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        const char* sha256;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // The long message of the standard's examples: many blocks, the last
        // one part-filled.
        {"a million a's", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir.path() / c.name;
        // Writing the exact bytes lets the file digest be compared with the in-memory digest of
        // the same content.
        tabulink::test::writeFileBytes(file, c.bytes);
        pf::Error error;
        const std::optional<pf::Data> digest = Digest::sha256OfFile(file, &error);
        ASSERT_TRUE(digest) << error.localizedDescription;
        EXPECT_EQ(Digest::hex(*digest), c.sha256);
    }
}

// Four paths that cannot be read as a file, each expected to fail with its own errno code. A FIFO
// with no writer could block an open for reading, so the case expects EINVAL to come back without
// waiting.
TEST(Digest, WhatIsNoReadableFileSaysWhy) {
    tabulink::test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "folder";
    const std::filesystem::path fifo = dir.path() / "fifo";
    const std::filesystem::path loop = dir.path() / "loop";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link's target is its own file name, relative, so resolving it loops back to itself and
    // gives ELOOP.
    std::filesystem::create_symlink(loop.filename(), loop);
    const struct {
        const char* name;
        std::filesystem::path path;
        int code;
    } cases[] = {
        {"missing", dir.path() / "missing", ENOENT},
        {"a folder", folder, EISDIR},
        {"a FIFO, never waited on", fifo, EINVAL},
        {"a link to itself", loop, ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        EXPECT_FALSE(Digest::sha256OfFile(c.path, &error));
        EXPECT_EQ(error.code, c.code);
        // The message must include the full path, so the user can see which file failed.
        EXPECT_NE(error.localizedDescription.find(c.path.string()), std::string::npos) << error.localizedDescription;
    }
}
