#include "platform/ui/LineEditor.h"

#include <fcntl.h>
#include <histedit.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UniqueFd.h"

namespace pf::ui {
namespace {

// A stream of its own on a copy of `fd`, so closing it leaves `fd` open.
std::FILE* streamOn(int fd, const char* mode) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* f = ::fdopen(copy, mode);
    if (!f) ::close(copy);
    return f;
}

}  // namespace

void LineEditor::Closers::operator()(editline* e) const { el_end(e); }
void LineEditor::Closers::operator()(struct history* h) const { history_end(h); }
void LineEditor::Closers::operator()(std::FILE* f) const { std::fclose(f); }

LineEditor::LineEditor(int inputFd, int outputFd, ByteSource nextByte)
    : nextByte_(std::move(nextByte)), in_(streamOn(inputFd, "r")), out_(streamOn(outputFd, "w")) {
    history_.reset(history_init());
    HistEvent event;
    ::history(history_.get(), &event, H_SETSIZE, kHistorySize);
    ::history(history_.get(), &event, H_SETUNIQUE, 1);
    if (!in_ || !out_) return;
    editor_.reset(el_init("tabulink", in_.get(), out_.get(), out_.get()));
    if (!editor_) return;
    EditLine* e = editor_.get();
    el_set(e, EL_CLIENTDATA, this);
    el_set(e, EL_EDITOR, "emacs");
    el_set(e, EL_PROMPT, &LineEditor::promptText);
    el_set(e, EL_GETCFN, &LineEditor::readCharacter);
    // The terminal is put back as it was when a signal ends the program
    // while a line is edited.
    el_set(e, EL_SIGNAL, 1);
    el_set(e, EL_HIST, ::history, history_.get());
    el_set(e, EL_BIND, "^R", "em-inc-search-prev", nullptr);
}

LineEditor::~LineEditor() = default;

std::optional<std::string> LineEditor::readLine(const std::string& prompt) {
    prompt_.assign(prompt.begin(), prompt.end());
    prompt_.push_back('\0');
    if (!editor_) {
        // No terminal streams could be opened: plain lines, unedited.
        std::string line;
        while (auto byte = nextByte_()) {
            if (*byte == '\n') return line;
            line += static_cast<char>(*byte);
        }
        if (line.empty()) return std::nullopt;
        return line;
    }
    // The terminal goes to editing mode before the prompt shows: a key
    // typed as soon as it shows is then read as typed (an end of input
    // typed while the terminal still edits lines itself would come as a
    // NUL). The line read, the terminal is as it was again.
    el_set(editor_.get(), EL_PREP_TERM, 1);
    reading_ = true;
    int count = 0;
    const char* line = el_gets(editor_.get(), &count);
    reading_ = false;
    if (!line || count <= 0) return std::nullopt;
    std::string text(line, static_cast<std::size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void LineEditor::redraw() {
    if (reading_ && editor_) el_set(editor_.get(), EL_REFRESH);
}

void LineEditor::addToHistory(const std::string& line) {
    if (pf::trim(line).empty() || line.find('\n') != std::string::npos) return;
    HistEvent event;
    ::history(history_.get(), &event, H_ENTER, line.c_str());
}

std::vector<std::string> LineEditor::historyLines() const {
    std::vector<std::string> lines;
    HistEvent event;
    // H_LAST is the oldest entry; H_PREV steps towards the newest.
    for (int r = ::history(history_.get(), &event, H_LAST); r != -1; r = ::history(history_.get(), &event, H_PREV))
        lines.emplace_back(event.str);
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\n') l.pop_back();
    return lines;
}

bool LineEditor::loadHistory(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
    auto text = pf::FileManager::readFile(file, nullptr, pf::FileManager::Links::Refuse);
    if (!text) return false;
    for (const std::string& line : pf::split(*text, "\n")) addToHistory(line);
    return true;
}

bool LineEditor::saveHistory(const std::filesystem::path& file) const {
    std::string text;
    for (const std::string& line : historyLines()) text += line + "\n";
    // The commands may name files and accounts: for the user's eyes only.
    // A new file is made private first; the atomic write keeps its mode.
    pf::UniqueFd made(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return pf::FileManager::writeAtomically(file, text);
}

int LineEditor::readCharacter(editline* e, wchar_t* out) {
    void* data = nullptr;
    el_get(e, EL_CLIENTDATA, &data);
    auto* self = static_cast<LineEditor*>(data);
    for (;;) {
        std::optional<unsigned char> byte = self->nextByte_();
        if (!byte) {
            self->decoding_ = {};
            return 0;
        }
        const char c = static_cast<char>(*byte);
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, &c, 1, &self->decoding_);
        if (n == static_cast<std::size_t>(-2)) continue;  // more bytes of this character follow
        if (n == static_cast<std::size_t>(-1)) {
            // Not a character of the terminal's encoding: passed over, as
            // the terminal itself shows nothing for it.
            self->decoding_ = {};
            continue;
        }
        *out = wc;
        return 1;
    }
}

char* LineEditor::promptText(editline* e) {
    void* data = nullptr;
    el_get(e, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data)->prompt_.data();
}

}  // namespace pf::ui
