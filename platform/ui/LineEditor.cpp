#include "platform/ui/LineEditor.h"

#include <fcntl.h>
#include <histedit.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UniqueFd.h"

namespace pf::ui {
namespace {

constexpr wchar_t kCtrlC = 0x03;
constexpr wchar_t kCtrlG = 0x07;
constexpr wchar_t kCtrlH = 0x08;
constexpr wchar_t kCtrlR = 0x12;
constexpr wchar_t kDelete = 0x7f;

// The UTF-8 form of one typed character.
std::string utf8Of(wchar_t c) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(bytes, c, &state);
    return n == static_cast<std::size_t>(-1) ? std::string() : std::string(bytes, n);
}

// The editor behind a libedit callback.
LineEditor* editorOf(editline* e) {
    void* data = nullptr;
    el_get(e, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data);
}

// A stream of its own on a copy of `fd`, so closing it leaves `fd` open.
std::FILE* streamOn(int fd, const char* mode) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* f = ::fdopen(copy, mode);
    if (!f) ::close(copy);
    return f;
}

// The terminal changed its size; the editor learns it at the next key. One
// editor watches at a time.
std::atomic<bool> gResized{false};
struct sigaction gPreviousResize;

void noteResize(int) { gResized.store(true); }

}  // namespace

void LineEditor::Closers::operator()(editline* e) const { el_end(e); }
void LineEditor::Closers::operator()(struct history* h) const { history_end(h); }
void LineEditor::Closers::operator()(std::FILE* f) const { std::fclose(f); }

LineEditor::LineEditor(int inputFd, int outputFd, ByteSource nextByte, std::FILE* output)
    : nextByte_(std::move(nextByte)), in_(streamOn(inputFd, "r")), inputFd_(inputFd) {
    if (struct termios found; ::isatty(inputFd) && ::tcgetattr(inputFd, &found) == 0) foundModes_ = found;
    if (output) {
        out_ = output;
    } else {
        ownOut_.reset(streamOn(outputFd, "w"));
        out_ = ownOut_.get();
    }
    history_.reset(history_init());
    HistEvent event;
    ::history(history_.get(), &event, H_SETSIZE, kHistorySize);
    ::history(history_.get(), &event, H_SETUNIQUE, 1);
    if (!in_ || !out_) return;
    // libedit edits only when it writes to a terminal. With the output
    // piped on, or given as a stream of the caller's, while the keys come
    // from a terminal, it is set up on the keys' terminal and then told to
    // write to the output.
    const bool setUpOnTheKeys = (output || !::isatty(outputFd)) && ::isatty(inputFd);
    editor_.reset(el_init("tabulink", in_.get(), setUpOnTheKeys ? in_.get() : out_, out_));
    if (!editor_) return;
    EditLine* e = editor_.get();
    if (setUpOnTheKeys) el_set(e, EL_SETFP, 1, out_);
    el_set(e, EL_CLIENTDATA, this);
    el_set(e, EL_EDITOR, "emacs");
    el_set(e, EL_PROMPT, &LineEditor::promptText);
    el_set(e, EL_GETCFN, &LineEditor::readCharacter);
    // Signals are the program's own business: libedit would pass each on to
    // the whole process group (a make that started the program too) and
    // leave the line in the terminal's own line mode. The terminal is put
    // back by the program's end however it comes (TerminalModes), Ctrl-Z
    // and Ctrl-\ come as keys (below), and a change of size is noted here.
    el_set(e, EL_SIGNAL, 0);
    struct sigaction resize {};
    resize.sa_handler = noteResize;
    resize.sa_flags = SA_RESTART;
    ::sigemptyset(&resize.sa_mask);
    watchesResize_ = ::sigaction(SIGWINCH, &resize, &gPreviousResize) == 0;
    el_set(e, EL_HIST, ::history, history_.get());
    // While a line is edited, Ctrl-C, Ctrl-Z and Ctrl-\ come as keys, not
    // as the terminal's signals: Ctrl-C drops the line, as at a shell's
    // prompt (the signal would end the program, or leave the line standing);
    // the other two raise their signals as the terminal would have.
    el_set(e, EL_SETTY, "-d", "-isig", nullptr);
    // Nor once the line is read and the terminal is back in its own line
    // mode: the caller keeps the signal keys its own while the line's
    // command runs (a Ctrl-C then is the program's, never the whole job's).
    el_set(e, EL_SETTY, "-x", "-isig", nullptr);
    // The wide calls keep the names as given; the narrow ones copy them
    // and never free the copies.
    el_wset(e, EL_ADDFN, L"tl-drop-line", L"drop the line being typed", &LineEditor::dropLine);
    el_set(e, EL_BIND, "\x03", "tl-drop-line", nullptr);
    el_wset(e, EL_ADDFN, L"tl-suspend", L"suspend the program", &LineEditor::suspend);
    el_set(e, EL_BIND, "\x1a", "tl-suspend", nullptr);
    el_wset(e, EL_ADDFN, L"tl-quit", L"quit with a core dump", &LineEditor::quitSignal);
    el_set(e, EL_BIND, "\x1c", "tl-quit", nullptr);
    el_wset(e, EL_ADDFN, L"tl-search-history", L"search the history back", &LineEditor::searchHistory);
    el_set(e, EL_BIND, "\x12", "tl-search-history", nullptr);
}

LineEditor::~LineEditor() {
    if (watchesResize_) ::sigaction(SIGWINCH, &gPreviousResize, nullptr);
}

std::optional<std::string> LineEditor::readLine(const std::string& prompt) {
    linePrompt_ = prompt;
    setPrompt(prompt);
    search_ = Search{};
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
    int count = 0;
    const char* line = nullptr;
    for (;;) {
        el_set(editor_.get(), EL_PREP_TERM, 1);
        reading_ = true;
        line = el_gets(editor_.get(), &count);
        reading_ = false;
        // Ctrl-C: the line goes, and a fresh one is asked for.
        if (!std::exchange(dropped_, false)) break;
        setPrompt(linePrompt_);
        search_ = Search{};
    }
    if (!line || count <= 0) return std::nullopt;
    std::string text(line, static_cast<std::size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void LineEditor::redraw() {
    if (reading_ && editor_) el_set(editor_.get(), EL_REFRESH);
}

bool LineEditor::addToHistory(const std::string& line) {
    if (pf::trim(line).empty() || line.find('\n') != std::string::npos) return true;
    HistEvent event;
    // The line before it again is no new entry (H_SETUNIQUE), nor a new
    // line of the file.
    if (::history(history_.get(), &event, H_FIRST) != -1 && line == event.str) return true;
    ::history(history_.get(), &event, H_ENTER, line.c_str());
    if (historyFile_.empty()) return true;
    if (historyFileLines_ >= 2 * static_cast<std::size_t>(kHistorySize)) return rewriteHistoryFile();
    // Appended, so that a program killed the next moment keeps it. The
    // commands may name files and accounts: for the user's eyes only.
    pf::UniqueFd file(::open(historyFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return false;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    ++historyFileLines_;
    return true;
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

bool LineEditor::keepHistoryIn(const std::filesystem::path& file) {
    historyFile_.clear();
    historyFileLines_ = 0;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        auto text = pf::FileManager::readFile(file, nullptr, pf::FileManager::Links::Refuse);
        if (!text) return false;
        for (const std::string& line : pf::split(*text, "\n")) addToHistory(line);
        const bool unfinished = !text->empty() && text->back() != '\n';
        historyFileLines_ = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + unfinished;
        historyFile_ = file;
        // A line appended must not join an unfinished last line.
        if (historyFileLines_ > static_cast<std::size_t>(kHistorySize) || unfinished) return rewriteHistoryFile();
        return true;
    }
    historyFile_ = file;
    return true;
}

bool LineEditor::rewriteHistoryFile() {
    const std::vector<std::string> lines = historyLines();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // The commands may name files and accounts: for the user's eyes only.
    // A new file is made private first; the atomic write keeps its mode.
    pf::UniqueFd made(::open(historyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!pf::FileManager::writeAtomically(historyFile_, text)) return false;
    historyFileLines_ = lines.size();
    return true;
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
        if (gResized.exchange(false)) el_resize(e);
        // While the history is searched, every key is the search's: the
        // search's own command takes it from there.
        if (self->search_.active) {
            self->search_.key = wc;
            wc = kCtrlR;
        }
        *out = wc;
        return 1;
    }
}

char* LineEditor::promptText(editline* e) { return editorOf(e)->prompt_.data(); }

unsigned char LineEditor::dropLine(editline* e, int) {
    LineEditor* self = editorOf(e);
    // "^C" shows at the end of the line, which then ends: readLine asks
    // for a fresh one and answers nothing of this one.
    const LineInfoW* info = el_wline(e);
    el_cursor(e, static_cast<int>(info->lastchar - info->cursor));
    el_insertstr(e, "^C");
    self->dropped_ = true;
    el_push(e, "\n");
    return CC_REFRESH;
}

void LineEditor::putFoundModes() {
    if (foundModes_) ::tcsetattr(inputFd_, TCSANOW, &*foundModes_);
}

unsigned char LineEditor::suspend(editline* e, int) {
    // As the terminal's own Ctrl-Z: the whole job stops (a make that started
    // the program as well, so that the shell takes the terminal back), and
    // leaves the terminal as the shell expects it: as it was found, its
    // signal keys too.
    el_set(e, EL_PREP_TERM, 0);
    editorOf(e)->putFoundModes();
    ::kill(0, SIGTSTP);
    // Going on (fg): keys one by one again, and the prompt and the line
    // drawn anew on the line the shell left the cursor on.
    el_set(e, EL_PREP_TERM, 1);
    return CC_REDISPLAY;
}

unsigned char LineEditor::quitSignal(editline* e, int) {
    el_set(e, EL_PREP_TERM, 0);
    editorOf(e)->putFoundModes();
    ::raise(SIGQUIT);
    // Still here: SIGQUIT is caught or ignored.
    el_set(e, EL_PREP_TERM, 1);
    return CC_REDISPLAY;
}

unsigned char LineEditor::searchHistory(editline* e, int) {
    LineEditor* self = editorOf(e);
    if (!self->search_.active) {
        self->startSearch();
        return CC_REDISPLAY;
    }
    return self->searchKey(std::exchange(self->search_.key, 0));
}

void LineEditor::setPrompt(const std::string& prompt) {
    prompt_.assign(prompt.begin(), prompt.end());
    prompt_.push_back('\0');
}

std::string LineEditor::currentLine() const {
    const LineInfo* info = el_line(editor_.get());
    return std::string(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer));
}

void LineEditor::replaceLine(const std::string& text) {
    EditLine* e = editor_.get();
    const LineInfoW* info = el_wline(e);
    el_cursor(e, static_cast<int>(info->lastchar - info->cursor));
    info = el_wline(e);
    el_deletestr(e, static_cast<int>(info->cursor - info->buffer));
    if (!text.empty()) el_insertstr(e, text.c_str());
}

void LineEditor::startSearch() {
    search_ = Search{};
    search_.active = true;
    search_.lines = historyLines();
    search_.before = currentLine();
    showSearch();
}

std::optional<std::size_t> LineEditor::findBack(std::size_t before) const {
    const std::string shown = search_.match ? search_.lines[*search_.match] : std::string();
    for (std::size_t i = before; i-- > 0;) {
        const std::string& line = search_.lines[i];
        // The same line again further back would look like no step at all.
        if (line.find(search_.query) != std::string::npos && (!search_.match || line != shown)) return i;
    }
    return std::nullopt;
}

void LineEditor::showSearch() {
    setPrompt(std::string(search_.failed ? "(history search: no more) \"" : "(history search) \"") + search_.query +
              "\": ");
    replaceLine(search_.match ? search_.lines[*search_.match] : search_.before);
}

void LineEditor::endSearch(const std::string& line) {
    search_.active = false;
    setPrompt(linePrompt_);
    replaceLine(line);
}

unsigned char LineEditor::searchKey(wchar_t key) {
    EditLine* e = editor_.get();
    const std::size_t newest = search_.lines.size();
    if (key == kCtrlR) {
        // An older line that holds the query.
        if (!search_.query.empty()) {
            auto older = findBack(search_.match.value_or(newest));
            search_.failed = !older;
            if (older) search_.match = older;
        }
    } else if (key == kDelete || key == kCtrlH) {
        if (!search_.query.empty()) {
            // Back by one character: its UTF-8 continuation bytes go with it.
            std::size_t end = search_.query.size() - 1;
            while (end > 0 && (static_cast<unsigned char>(search_.query[end]) & 0xC0) == 0x80) --end;
            search_.query.erase(end);
        }
        search_.match.reset();
        search_.failed = false;
        if (!search_.query.empty()) {
            search_.match = findBack(newest);
            search_.failed = !search_.match;
        }
    } else if (key == kCtrlG) {
        endSearch(search_.before);
        return CC_REDISPLAY;
    } else if (key == kCtrlC) {
        // The line as it was is what Ctrl-C drops.
        endSearch(search_.before);
        el_push(e, "\x03");
        return CC_REDISPLAY;
    } else if (key < 0x20) {
        // Enter, Escape, the arrows, the editing keys: the search ends at
        // the line found, and the key does what it does there.
        endSearch(search_.match ? search_.lines[*search_.match] : search_.before);
        const wchar_t again[] = {key, L'\0'};
        el_wpush(e, again);
        return CC_REDISPLAY;
    } else {
        search_.query += utf8Of(key);
        // The line shown still counts if it holds the longer query; when
        // nothing does, it stays shown.
        const auto shown = std::exchange(search_.match, std::nullopt);
        auto found = findBack(shown ? *shown + 1 : newest);
        search_.failed = !found;
        search_.match = found ? found : shown;
    }
    showSearch();
    return CC_REDISPLAY;
}

}  // namespace pf::ui
