// Every mail written here is read back by Python's own e-mail parser
// (eml_dump.py), an independent reader of RFC 5322 and MIME.
#include <cstdio>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ComposerTestSupport.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/messageui/Outbox.h"

using namespace pf::messageui;
using tabulink::test::ComposerTest;
namespace fs = std::filesystem;

namespace {

// Delegate that records every result and the last error, then dismisses the composer without
// animation so the root is free again for the next case.
class Mailer : public MailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinishWithResult(MailComposeViewController& c, MailComposeResult r,
                                                  const pf::Error& e) override {
        results.push_back(r);
        error = e;
        c.dismissViewController(false);
    }
    std::vector<MailComposeResult> results;
    pf::Error error;
};

// What Python makes of the file.
nlohmann::json parse(const fs::path& file) {
    // The script is found through TABULINK_SOURCE_DIR, so the test run must set that variable.
    fs::path script = fs::path(std::getenv("TABULINK_SOURCE_DIR")) / "tests/platform/messageui/eml_dump.py";
    EXPECT_TRUE(fs::exists("/usr/bin/python3")) << "/usr/bin/python3 is missing; run scripts/install-deps";
    // Both paths are wrapped in single quotes so spaces in them reach the script as one argument
    // each.
    std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (pipe && std::fgets(buf, sizeof buf, pipe)) out += buf;
    // A pipe that never opened reports -1, so the check below fails and shows whatever output
    // there was.
    int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << out;
    // With exceptions off, malformed output becomes a discarded value, which callers test with
    // is_discarded.
    return nlohmann::json::parse(out, nullptr, false);
}

// The values of every header called `name`.
std::vector<std::string> header(const nlohmann::json& mail, const std::string& name) {
    // "headers" is an array of [name, value] pairs in file order, so a repeated header yields
    // several values; names are compared exactly, case included.
    std::vector<std::string> out;
    for (const auto& h : mail["headers"])
        if (h[0].get<std::string>() == name) out.push_back(h[1].get<std::string>());
    return out;
}

// Two lowercase digits per byte, high nibble first: "\n" (0x0a) gives "0a". Comparing hex strings
// keeps NUL and other raw bytes readable in a failure.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class MailComposeTest : public ComposerTest {
protected:
    // Each composer reports to the fixture's single mailer, so results from several composers
    // collect in one list.
    std::shared_ptr<MailComposeViewController> composer() {
        auto c = std::make_shared<MailComposeViewController>();
        c->setMailComposeDelegate(mailer);
        return c;
    }
    // Expects exactly one file in the outbox after the send. With none it returns an empty path,
    // so the parse that follows fails instead of indexing an empty list.
    fs::path sendAndFind(const std::shared_ptr<MailComposeViewController>& c) {
        present(c);
        EXPECT_TRUE(c->userSend());
        auto files = filesIn(Outbox::folder());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? fs::path() : Outbox::folder() / files[0];
    }
    std::shared_ptr<Mailer> mailer = std::make_shared<Mailer>();
};

}  // namespace

TEST_F(MailComposeTest, AMailWithAnAttachmentParsesBack) {
    ::setenv("TABULINK_MAIL_FROM", "Tabulink <me@example.org>", 1);
    auto c = composer();
    c->setToRecipients({"support@example.com"});
    c->setCcRecipients({"Ann Lee <ann@example.com>", "bob@example.com"});
    c->setBccRecipients({"boss@example.com"});
    c->setSubject("Tabulink Crash Report – été");
    // The '=' and the space before a line end must both be escaped, and the 200-character line is
    // far past the 76-character limit, so it has to be split with soft breaks.
    std::string body = "Line one\nline two with = sign and trailing space \n" + std::string(200, 'x') + "\n";
    c->setMessageBody(body, false);
    // The length 20 is given because the literal starts with a NUL byte: 5 control bytes plus the
    // 15 characters of a line shaped like a MIME boundary.
    std::string binary("\x00\x01\xff\r\n--=_tabulink_ok\r\n", 20);
    // The path is dropped from the file name; only "Tabulink.crash" is expected back.
    c->addAttachmentData(pf::Data{{binary.begin(), binary.end()}}, "text/plain", "/tmp/Tabulink.crash");
    // An invalid MIME type goes out as application/octet-stream, and the non-ASCII file name has
    // to round-trip.
    c->addAttachmentData(pf::Data{{'a'}}, "not a type", "données.xls");
    fs::path file = sendAndFind(c);
    ::unsetenv("TABULINK_MAIL_FROM");
    EXPECT_EQ(mailer->results, std::vector<MailComposeResult>{MailComposeResult::Sent});
    EXPECT_EQ(file.extension(), ".eml");
    EXPECT_EQ(c->writtenFilePath(), file);

    nlohmann::json mail = parse(file);
    ASSERT_FALSE(mail.is_discarded());
    EXPECT_TRUE(mail["defects"].empty()) << mail["defects"];
    EXPECT_EQ(header(mail, "From"), std::vector<std::string>{"Tabulink <me@example.org>"});
    EXPECT_EQ(header(mail, "To"), std::vector<std::string>{"support@example.com"});
    // The two Cc entries come back as one header joined by ", ".
    EXPECT_EQ(header(mail, "Cc"), std::vector<std::string>{"Ann Lee <ann@example.com>, bob@example.com"});
    EXPECT_EQ(header(mail, "Bcc"), std::vector<std::string>{"boss@example.com"});
    EXPECT_EQ(header(mail, "Subject"), std::vector<std::string>{"Tabulink Crash Report – été"});
    EXPECT_EQ(header(mail, "MIME-Version"), std::vector<std::string>{"1.0"});
    // Date and Message-ID vary from run to run, so only their count is checked.
    EXPECT_EQ(header(mail, "Date").size(), 1u);
    EXPECT_EQ(header(mail, "Message-ID").size(), 1u);

    auto& parts = mail["parts"];
    // One body part followed by the two attachments, in the order they were added.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]["type"], "text/plain");
    // The parser hands text back with LF line ends (the file has CRLF, see
    // below); otherwise the text is exact.
    EXPECT_EQ(parts[0]["hex"], hex(body));
    EXPECT_EQ(parts[1]["type"], "text/plain");
    EXPECT_EQ(parts[1]["filename"], "Tabulink.crash");
    EXPECT_EQ(parts[1]["hex"], hex(binary));
    EXPECT_EQ(parts[2]["type"], "application/octet-stream");
    EXPECT_EQ(parts[2]["filename"], "données.xls");
    for (const auto& p : parts) EXPECT_TRUE(p["defects"].empty()) << p;

    // Every line of the file ends in CRLF and none is longer than 78.
    std::string raw = pf::FileManager::readFile(file).value_or("");
    // Walks the raw file one CRLF-terminated line at a time; the limit of 78 does not count the
    // CRLF, and a bare LF inside a line fails the second check.
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find("\r\n", start);
        // A last line with no CRLF stops the test and reports its byte offset.
        ASSERT_NE(end, std::string::npos) << "a line without CRLF at byte " << start;
        EXPECT_LE(end - start, 78u) << raw.substr(start, end - start);
        EXPECT_EQ(raw.substr(start, end - start).find('\n'), std::string::npos);
        start = end + 2;
    }
}

TEST_F(MailComposeTest, AnHTMLBodyGoesOutAsHTML) {
    auto c = composer();
    c->setToRecipients({"a@example.com"});
    c->setMessageBody("<p>Hi</p>", true);
    nlohmann::json mail = parse(sendAndFind(c));
    ASSERT_EQ(mail["parts"].size(), 1u);
    EXPECT_EQ(mail["parts"][0]["type"], "text/html");
    // A single part runs to the end of the file, whose last line end the
    // parser keeps.
    EXPECT_EQ(mail["parts"][0]["hex"], hex("<p>Hi</p>\n"));
}

// Two line-break injections, a string already in encoded-word form and an empty subject; each must
// come back as exactly one Subject equal to the input, with no extra header.
TEST_F(MailComposeTest, ALineBreakInTheSubjectCannotAddAHeader) {
    const char* subjects[] = {
        "Hello\r\nBcc: eve@example.com",
        "Hello\nX-Injected: yes",
        "=?UTF-8?B?QmNjOiBldmVAZXhhbXBsZS5jb20=?=",  // looks encoded: sent encoded itself
        "",
    };
    for (const char* subject : subjects) {
        SCOPED_TRACE(subject);
        mailer->results.clear();
        // The outbox is emptied for each case so that sendAndFind sees only the file from this
        // case.
        pf::FileManager::removeItem(Outbox::folder());
        auto c = composer();
        c->setToRecipients({"a@example.com"});
        c->setSubject(subject);
        nlohmann::json mail = parse(sendAndFind(c));
        EXPECT_TRUE(header(mail, "Bcc").empty());
        EXPECT_TRUE(header(mail, "X-Injected").empty());
        EXPECT_EQ(header(mail, "Subject"), std::vector<std::string>{subject});
    }
}

// Each case has one recipient that cannot be written safely: a line break, no domain, or two at
// signs.
TEST_F(MailComposeTest, AnUnsafeAddressFailsTheSendAndWritesNothing) {
    const struct {
        const char* name;
        std::vector<std::string> to;
        std::vector<std::string> cc;
    } cases[] = {
        {"line break in To", {"a@example.com\r\nBcc: eve@example.com"}, {}},
        {"line break in a display name", {"Ann\n <a@example.com>"}, {}},
        {"not an address", {"a@example.com"}, {"bob"}},
        {"two at signs", {"a@b@example.com"}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        mailer->results.clear();
        auto c = composer();
        c->setToRecipients(k.to);
        c->setCcRecipients(k.cc);
        present(c);
        // The tap itself is accepted; the failure arrives through the delegate as Failed.
        ASSERT_TRUE(c->userSend());
        EXPECT_EQ(mailer->results, std::vector<MailComposeResult>{MailComposeResult::Failed});
        EXPECT_NE(mailer->error.localizedDescription.find("is not a valid e-mail address"), std::string::npos);
        // A line break in the refused address must appear escaped in the message, not as a raw
        // newline.
        EXPECT_EQ(mailer->error.localizedDescription.find('\n'), std::string::npos);  // shown escaped
        // A refused address stops the send before any file is written.
        EXPECT_TRUE(filesIn(Outbox::folder()).empty());
    }
}

// action picks the user's tap: 0 send, 1 cancel, 2 save draft. Only the draft case writes a file,
// and it goes into the drafts folder rather than the outbox.
TEST_F(MailComposeTest, CancelSaveAndNoAccountEndAsThePlatformSays) {
    struct Case {
        const char* name;
        bool canSendMail;
        int action;  // 0 send, 1 cancel, 2 save draft
        MailComposeResult result;
        std::size_t sent;
        std::size_t drafts;
    };
    const Case cases[] = {
        {"cancel", true, 1, MailComposeResult::Cancelled, 0, 0},
        {"save draft", true, 2, MailComposeResult::Saved, 0, 1},
        {"no mail account", false, 0, MailComposeResult::Failed, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pf::FileManager::removeItem(Outbox::draftsFolder());
        // The device flag stays set from one case to the next, so the case that turns it off comes
        // last.
        pf::Device::shared().setCanSendMail(k.canSendMail);
        mailer->results.clear();
        auto c = composer();
        c->setToRecipients({"a@example.com"});
        present(c);
        ASSERT_TRUE(k.action == 0 ? c->userSend() : k.action == 1 ? c->userCancel() : c->userSaveDraft());
        EXPECT_EQ(mailer->results, std::vector<MailComposeResult>{k.result});
        EXPECT_EQ(filesIn(Outbox::folder()).size(), k.sent);
        EXPECT_EQ(filesIn(Outbox::draftsFolder()).size(), k.drafts);
    }
}

// '=' becomes =3D, each non-ASCII byte becomes an uppercase hex triplet, a space or tab just
// before a line end becomes =20 or =09, every kind of line end becomes CRLF, and empty text stays
// empty.
TEST(MailMessage, QuotedPrintableKeepsLinesShortAndTextExact) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"plain", "plain"},
        {"a=b", "a=3Db"},
        {"\xc3\xa9t\xc3\xa9", "=C3=A9t=C3=A9"},
        {"end ", "end=20"},
        {"tab\t\nnext", "tab=09\r\nnext"},
        {"a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MailMessage::quotedPrintable(c.text), c.encoded);
    }
    // 80 "=" signs: 240 encoded characters on lines of at most 76, no
    // triplet split by a soft break.
    std::string long80 = MailMessage::quotedPrintable(std::string(80, '='));
    std::size_t start = 0;
    while (start < long80.size()) {
        std::size_t end = long80.find("\r\n", start);
        // The last line has no CRLF, so it runs to the end of the string.
        if (end == std::string::npos) end = long80.size();
        std::string line = long80.substr(start, end - start);
        EXPECT_LE(line.size(), 76u);
        // A trailing '=' is the soft break, so it is left out before the length is checked as a
        // whole number of triplets.
        std::string body = line.back() == '=' ? line.substr(0, line.size() - 1) : line;
        EXPECT_EQ(body.size() % 3, 0u) << line;
        start = end + 2;
    }
}

// Surrounding spaces are trimmed, display names are quoted with inner quotes backslash-escaped,
// and a non-ASCII name becomes an encoded word. Line breaks, a missing or spaced domain, doubled
// dots, an unclosed angle bracket and empty input are refused.
TEST(MailMessage, AddressesAreWrittenOnlyWhenSafe) {
    const struct {
        const char* in;
        const char* out;  // null: refused
    } cases[] = {
        {"ann@example.com", "ann@example.com"},
        {"  ann@example.com ", "ann@example.com"},
        {"Ann Lee <ann@example.com>", "\"Ann Lee\" <ann@example.com>"},
        {"\"Lee, Ann\" <ann@example.com>", "\"Lee, Ann\" <ann@example.com>"},
        {"Ann \"the\" Lee <ann@example.com>", "\"Ann \\\"the\\\" Lee\" <ann@example.com>"},
        {"<ann@example.com>", "<ann@example.com>"},
        {"Zoë <zoe@example.com>", "=?UTF-8?B?Wm/Dqw==?= <zoe@example.com>"},
        {"ann@example.com\r\nBcc: x@y.z", nullptr},
        {"ann", nullptr},
        {"ann@", nullptr},
        {"ann@exa mple.com", nullptr},
        {"ann..lee@example.com", nullptr},
        {"Ann <ann@example.com", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto out = MailMessage::headerAddress(c.in);
        if (c.out) {
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, c.out);
        } else {
            // The message after << is only evaluated when the expectation fails, which is when out
            // holds a value, so dereferencing it there is sound.
            EXPECT_FALSE(out) << *out;
        }
    }
}
