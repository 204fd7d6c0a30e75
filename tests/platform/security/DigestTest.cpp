#include <gtest/gtest.h>

#include "platform/security/Digest.h"

using pf::security::Digest;

TEST(Digest, KnownVectors) {
    const struct {
        std::string input;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        // A NUL byte is data, not the end of the input.
        {std::string(1, '\0'), "93b885adfe0da089cdf634904fd59f71", "5ba93c9db0cff93f52b521d7420e43f6eda2784f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.md5);
        EXPECT_EQ(Digest::md5(c.input).bytes.size(), 16u);
        EXPECT_EQ(Digest::sha1(c.input).bytes.size(), 20u);
        EXPECT_EQ(Digest::hex(Digest::md5(c.input)), c.md5);
        EXPECT_EQ(Digest::hex(Digest::sha1(c.input)), c.sha1);
    }
}
