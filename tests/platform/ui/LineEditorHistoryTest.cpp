// The history file: each command is in it as soon as it is entered (a
// program killed the next moment keeps it), and it stays bounded.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/LineEditor.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using pf::ui::LineEditor;

namespace {

class LineEditorHistoryTest : public testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        in_ = fds[0];
        out_ = fds[1];
    }
    void TearDown() override {
        ::close(in_);
        ::close(out_);
    }
    // An editor off any terminal: its history needs none.
    std::unique_ptr<LineEditor> editor() {
        return std::make_unique<LineEditor>(in_, out_, [] { return std::optional<unsigned char>(); });
    }
    std::string kept() const {
        const auto bytes = tabulink::test::readFileBytes(file());
        return std::string(bytes.begin(), bytes.end());
    }
    static std::size_t lines(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    fs::path file() const { return dir_.path() / "command_history"; }

    tabulink::test::TempDir dir_;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace

TEST_F(LineEditorHistoryTest, EachCommandIsKeptAsItIsEntered) {
    auto e = editor();
    ASSERT_TRUE(e->keepHistoryIn(file()));
    const struct {
        const char* entered;
        const char* file;  // the file right after
    } steps[] = {
        {"tab Settings", "tab Settings\n"},
        {"tab Settings", "tab Settings\n"},  // the line before again: no new line
        {"  ", "tab Settings\n"},             // nothing typed
        {"back", "tab Settings\nback\n"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.entered);
        EXPECT_TRUE(e->addToHistory(s.entered));
        EXPECT_EQ(kept(), s.file);
    }
    // For the user's eyes only.
    struct stat st;
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The next run reads it back.
    auto next = editor();
    ASSERT_TRUE(next->keepHistoryIn(file()));
    EXPECT_EQ(next->historyLines(), (std::vector<std::string>{"tab Settings", "back"}));

    // A last line without its line break (written by hand) is not joined by
    // the next command.
    tabulink::test::writeFileBytes(file(), "tab Settings\nback");
    next = editor();
    ASSERT_TRUE(next->keepHistoryIn(file()));
    EXPECT_TRUE(next->addToHistory("dump"));
    EXPECT_EQ(kept(), "tab Settings\nback\ndump\n");
}

TEST_F(LineEditorHistoryTest, TheFileStaysBounded) {
    const std::size_t size = LineEditor::kHistorySize;
    std::string many;
    for (std::size_t i = 0; i < size + 20; ++i) many += "wait " + std::to_string(i) + "\n";
    tabulink::test::writeFileBytes(file(), many);
    auto e = editor();
    ASSERT_TRUE(e->keepHistoryIn(file()));
    // Read holding more than it keeps: written anew with the newest.
    std::string text = kept();
    EXPECT_EQ(lines(text), size);
    EXPECT_EQ(text.rfind("wait 20\n", 0), 0u) << text.substr(0, 40);
    // Appended up to twice the size, then written anew once more.
    for (std::size_t i = 0; i < size; ++i) ASSERT_TRUE(e->addToHistory("tab " + std::to_string(i)));
    EXPECT_EQ(lines(kept()), 2 * size);
    ASSERT_TRUE(e->addToHistory("quit"));
    text = kept();
    EXPECT_EQ(lines(text), size);
    EXPECT_EQ(text.rfind("tab 1\n", 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(text.substr(text.size() - 5), "quit\n");
}
