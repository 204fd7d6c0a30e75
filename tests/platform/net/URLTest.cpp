#include <gtest/gtest.h>

#include <string>

#include "platform/net/PercentEncoding.h"
#include "platform/net/StringEncoding.h"
#include "platform/net/URL.h"

using namespace pf::net;

TEST(URL, ParsesItsParts) {
    const struct {
        const char* text;
        const char* scheme;
        const char* user;      // nullptr: absent
        const char* password;  // nullptr: absent
        const char* host;
        int port;              // -1: absent
        const char* path;
        const char* query;     // nullptr: absent
        const char* fragment;  // nullptr: absent
    } cases[] = {
        {"http://example.com", "http", nullptr, nullptr, "example.com", -1, "", nullptr, nullptr},
        {"HTTPS://Example.COM:8443/a/b?x=1&y=2#top", "https", nullptr, nullptr, "Example.COM", 8443, "/a/b", "x=1&y=2", "top"},
        {"http://user:p%40ss@host/", "http", "user", "p%40ss", "host", -1, "/", nullptr, nullptr},
        {"http://user@host:80/", "http", "user", nullptr, "host", 80, "/", nullptr, nullptr},
        {"http://[::1]:8080/x", "http", nullptr, nullptr, "::1", 8080, "/x", nullptr, nullptr},
        {"http://[2001:db8::7]/", "http", nullptr, nullptr, "2001:db8::7", -1, "/", nullptr, nullptr},
        {"http://host:/p", "http", nullptr, nullptr, "host", -1, "/p", nullptr, nullptr},  // empty port: none
        {"http://h/?", "http", nullptr, nullptr, "h", -1, "/", "", nullptr},            // empty query kept
        {"mailto:someone@example.com", "mailto", nullptr, nullptr, "", -1, "someone@example.com", nullptr, nullptr},
        {"/relative/path?q", "", nullptr, nullptr, "", -1, "/relative/path", "q", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto u = URL::parse(c.text);
        ASSERT_TRUE(u.has_value());
        EXPECT_EQ(u->scheme(), c.scheme);
        EXPECT_EQ(u->user(), c.user ? std::optional<std::string>(c.user) : std::nullopt);
        EXPECT_EQ(u->password(), c.password ? std::optional<std::string>(c.password) : std::nullopt);
        EXPECT_EQ(u->host(), c.host);
        EXPECT_EQ(u->port(), c.port < 0 ? std::nullopt : std::optional<int>(c.port));
        EXPECT_EQ(u->path(), c.path);
        EXPECT_EQ(u->query(), c.query ? std::optional<std::string>(c.query) : std::nullopt);
        EXPECT_EQ(u->fragment(), c.fragment ? std::optional<std::string>(c.fragment) : std::nullopt);
    }
}

TEST(URL, RefusesTextAURLCannotHold) {
    for (const char* text : {"http://exa mple.com/", "http://host/a b", "http://host/%zz", "http://host/%4",
                             "http://host:99999/", "http://host:12a/", "http://[::1/", "http://[not-ipv6]/",
                             "http://host/\xc3\xa9", "http://host/<script>", "http://host/a\"b", "http://host/{x}",
                             "http://ho^st/", "1a:b"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text).has_value());
    }
}

TEST(URL, AbsoluteStringComesBackFromTheParts) {
    for (const char* text : {"http://example.com", "https://u:p@h:8443/a/b?x=1#f", "http://[::1]:8080/x?y",
                             "http://h/", "http://h/?"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(URL::parse(text)->absoluteString(), text);
    }
    EXPECT_EQ(URL::parse("HTTP://h/")->absoluteString(), "http://h/");
}

TEST(URL, ResolvesReferencesAsRFC3986Section5_4) {
    // The RFC's own examples against "http://a/b/c/d;p?q".
    const auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const struct { const char* reference; const char* expected; } cases[] = {
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"}, {"..", "http://a/b/"}, {"../", "http://a/b/"}, {"../g", "http://a/b/g"},
        {"../..", "http://a/"}, {"../../", "http://a/"}, {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        auto r = URL::resolve(c.reference, *base);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->absoluteString(), c.expected);
    }
    // A base without path gets "/" before a relative path.
    EXPECT_EQ(URL::resolve("x", *URL::parse("http://h"))->absoluteString(), "http://h/x");
    EXPECT_FALSE(URL::resolve("x", *URL::parse("/no/scheme")).has_value());
}

// A result that would read back as something else is no URL: without an
// authority its path cannot begin with "//", or it would read as a host.
TEST(URL, ResolvesNothingThatWouldReadBackAsAnotherURL) {
    const struct {
        const char* reference;
        const char* base;
    } cases[] = {
        {"80/p", "https:/..//user:pw@host.example/a/c"},
        {"https:/..//evil.example/x", "http://h/"},
        {"../..//x", "mailto:a/b/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " against " + c.base);
        auto base = URL::parse(c.base);
        ASSERT_TRUE(base);
        EXPECT_FALSE(URL::resolve(c.reference, *base).has_value());
    }
    // The same paths with an authority are whole URLs.
    EXPECT_EQ(URL::resolve("https://h/..//x", *URL::parse("http://a/"))->absoluteString(), "https://h//x");
}

TEST(URL, PathExtensionAndLastComponent) {
    const struct { const char* text; const char* last; const char* extension; } cases[] = {
        {"http://h/a/report.xls", "report.xls", "xls"},
        {"http://h/a/archive.tar.gz", "archive.tar.gz", "gz"},
        {"http://h/a/dir/", "dir", ""},
        {"http://h/a/file.txt/", "file.txt", "txt"},
        {"http://h/.profile", ".profile", ""},
        {"http://h/name.", "name.", ""},
        {"http://h/caf%C3%A9.csv?x=y.z", "café.csv", "csv"},
        {"http://h", "", ""},
        {"http://h/", "/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto u = URL::parse(c.text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->lastPathComponent(), c.last);
        EXPECT_EQ(u->pathExtension(), c.extension);
    }
}

TEST(URL, HostAndPortOmitsTheSchemesOwnPort) {
    EXPECT_EQ(URL::parse("http://h:80/")->hostAndPort(), "h");
    EXPECT_EQ(URL::parse("https://h:443/")->hostAndPort(), "h");
    EXPECT_EQ(URL::parse("http://h:443/")->hostAndPort(), "h:443");
    EXPECT_EQ(URL::parse("http://[::1]:8080/")->hostAndPort(), "[::1]:8080");
    EXPECT_EQ(URL::parse("https://h/")->effectivePort(), 443);
    EXPECT_EQ(URL::parse("http://h/p")->requestTarget(), "/p");
    EXPECT_EQ(URL::parse("http://h?q=1")->requestTarget(), "/?q=1");
}

TEST(PercentEncoding, EscapesWhatAURLCannotHoldAndTheExtraSet) {
    // The form fields' set: everything but letters, digits, "-", "." and "_".
    const char* kFormSet = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";
    const struct { const char* text; const char* extra; const char* expected; } cases[] = {
        {"a b", "", "a%20b"},
        {"x&y=z", kFormSet, "x%26y%3Dz"},
        {"k 2", kFormSet, "k%202"},
        {"plain-text_1.0", kFormSet, "plain-text_1.0"},
        {"~tilde", kFormSet, "%7Etilde"},
        {"~tilde", "", "~tilde"},
        {"100%", "", "100%25"},
        {"\"<>\\^`{|}", "", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"caf\xc3\xa9", "", "caf%C3%A9"},
        {"line\nbreak", "", "line%0Abreak"},
        {"", kFormSet, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentEncode(c.text, c.extra), std::optional<std::string>(c.expected));
    }
    EXPECT_EQ(percentEncode("caf\xc3\xa9", "", kISOLatin1StringEncoding), std::optional<std::string>("caf%E9"));
    EXPECT_FALSE(percentEncode("\xe2\x82\xac", "", kISOLatin1StringEncoding).has_value());  // no euro in Latin 1
}

TEST(PercentEncoding, DecodesStrictly) {
    EXPECT_EQ(percentDecode("a%20b%2fc"), std::optional<std::string>("a b/c"));
    EXPECT_EQ(percentDecode("caf%C3%A9"), std::optional<std::string>("caf\xc3\xa9"));
    EXPECT_EQ(percentDecode("caf%E9", kISOLatin1StringEncoding), std::optional<std::string>("caf\xc3\xa9"));
    for (const char* bad : {"%", "%4", "%zz", "a%g0", "caf%E9"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(percentDecode(bad).has_value());
    }
}

TEST(StringEncoding, NamesMapBothWays) {
    const struct { const char* name; StringEncoding encoding; } cases[] = {
        {"utf-8", kUTF8StringEncoding}, {"UTF8", kUTF8StringEncoding}, {" \"utf-8\" ", kUTF8StringEncoding},
        {"ISO-8859-1", kISOLatin1StringEncoding}, {"latin1", kISOLatin1StringEncoding},
        {"us-ascii", kASCIIStringEncoding}, {"windows-1252", kWindowsCP1252StringEncoding},
        {"Shift_JIS", kShiftJISStringEncoding}, {"utf-16le", kUTF16LittleEndianStringEncoding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodingFromIANAName(c.name), std::optional<StringEncoding>(c.encoding));
    }
    EXPECT_FALSE(encodingFromIANAName("klingon-8").has_value());
    EXPECT_EQ(ianaNameOfEncoding(kUTF8StringEncoding), "utf-8");
    EXPECT_EQ(ianaNameOfEncoding(kISOLatin1StringEncoding), "iso-8859-1");
    EXPECT_EQ(ianaNameOfEncoding(999), "");
}

TEST(StringEncoding, DecodesStrictly) {
    const struct { std::string bytes; StringEncoding encoding; std::optional<std::string> expected; } cases[] = {
        {"caf\xc3\xa9", kUTF8StringEncoding, "caf\xc3\xa9"},
        {"caf\xe9", kUTF8StringEncoding, std::nullopt},           // Latin 1 byte is no UTF-8
        {"caf\xe9", kISOLatin1StringEncoding, "caf\xc3\xa9"},     // every byte is a Latin 1 character
        {"\x80", kWindowsCP1252StringEncoding, "\xe2\x82\xac"},    // the euro sign
        {"\x81", kWindowsCP1252StringEncoding, "\xc2\x81"},      // unassigned: the C1 control, as the foundation reads 1252
        {"abc\xff", kASCIIStringEncoding, std::nullopt},
        {std::string("\x00h\x00i", 4), kUTF16BigEndianStringEncoding, "hi"},
        {std::string("\x00\xd8", 2), kUTF16LittleEndianStringEncoding, std::nullopt},  // lone surrogate
        {"\x82\xa0", kShiftJISStringEncoding, "\xe3\x81\x82"},     // HIRAGANA A
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decodeText(c.bytes, c.encoding), c.expected);
    }
    EXPECT_EQ(encodeText("caf\xc3\xa9", kISOLatin1StringEncoding), std::optional<std::string>("caf\xe9"));
    EXPECT_FALSE(encodeText("\xe2\x82\xac", kASCIIStringEncoding).has_value());
}
