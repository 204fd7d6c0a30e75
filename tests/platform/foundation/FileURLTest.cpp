/*
 * Checks conversion between absolute paths and file URLs. fileURLWithPath must escape what a URL
 * cannot carry plainly, so that pathFromFileURL returns the same bytes. pathFromFileURL must give
 * a path only for local, absolute file URLs.
 */
#include "platform/foundation/FileURL.h"

#include <gtest/gtest.h>

namespace {

// Each path must come back byte for byte. The URL must start with an empty host and hold no raw
// space. A literal %, # or ? in a name must be escaped for the way back to give the same bytes.
TEST(FileURL, PathsBecomeURLsAndBackUnchanged) {
    const char* paths[] = {
        "/home/ann/Documents/list.xls",
        "/tmp/my list (2).csv",
        "/tmp/100%.csv",
        "/tmp/a#b?c.xls",            // would start a fragment or a query unencoded
        "/tmp/\xc3\xa9t\xc3\xa9.xlsx",  // UTF-8 bytes
        "/",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const std::string url = pf::fileURLWithPath(path);
        EXPECT_EQ(url.rfind("file:///", 0), 0u);
        EXPECT_EQ(url.find(' '), std::string::npos);
        EXPECT_EQ(pf::pathFromFileURL(url), std::optional<std::string>(path));
    }
    EXPECT_EQ(pf::fileURLWithPath("/tmp/my list.csv"), "file:///tmp/my%20list.csv");
}

TEST(FileURL, OnlyLocalAbsoluteFileURLsGiveAPath) {
    const struct {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///a/b%20c.xls", "/a/b c.xls"},
        {"FILE:///a/b.xls", "/a/b.xls"},
        {"file://localhost/a/b.xls", "/a/b.xls"},
        {"file://LocalHost/a/b.xls", "/a/b.xls"},
        {"file:/a/b.xls", "/a/b.xls"},
        {"file:///a/b.xls?x=1#top", "/a/b.xls"},
        {"file:///a/%zz%4", "/a/%zz%4"},  // broken escapes stay as they are
        {"file:///", "/"},
        {"file://server/share/b.xls", std::nullopt},
        {"file:relative/b.xls", std::nullopt},
        {"file://", std::nullopt},
        {"file:///a/b%00.xls", std::nullopt},
        {"http://example.com/b.xls", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(pf::pathFromFileURL(c.url), c.path);
    }
}

}  // namespace
