#pragma once

#include <termios.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct editline;
struct history;

namespace pf::ui {

// Line editing at a terminal, through libedit: the emacs keys, the arrow
// keys, Up and Down through the history, Ctrl-R to search it back. The
// editor takes the typed bytes from `nextByte` rather than from the
// terminal itself, so the caller decides how to wait for them (the prompt
// keeps the main run loop serving meanwhile).
//
// As at a shell's prompt, Ctrl-C drops the line being typed (it shows "^C")
// and asks for a fresh one; the terminal does not turn it into a signal
// while a line is edited, nor once the line is read (the caller decides what
// the key does while its command runs). Ctrl-Z stops the program as the terminal would
// (its whole job), and once it goes on the prompt and the line are drawn
// anew; Ctrl-\ ends it with SIGQUIT, the terminal put back first. Ctrl-R searches the history back for what is
// typed after it, under the prompt '(history search) "what": ': Ctrl-R
// again finds an older line, Backspace takes a character back, Enter runs
// the line found, Ctrl-G goes back to the line as it was, Ctrl-C drops the
// line, and any other key ends the search there and edits the line found.
//
// The history is kept in a file of its own, one line per command, oldest
// first, readable by the user alone.
//
// The editor draws on a terminal. When the output is not one (| tee) but
// the keys come from one, it still edits there and writes the prompt and
// what is typed to the output, in order with the rest written there. Given
// a stream of the caller's to write to (one that never waits for the
// terminal: TerminalOutput), it writes there instead of to `outputFd`.
//
// Thread safety: one thread only.
class LineEditor {
public:
    // The next byte typed; nullopt at the end of the input.
    using ByteSource = std::function<std::optional<unsigned char>()>;

    static constexpr int kHistorySize = 500;

    // Reads the terminal settings of `inputFd` and writes to `outputFd`
    // (both left open), or to `output` when one is given (it must outlive
    // the editor).
    LineEditor(int inputFd, int outputFd, ByteSource nextByte, std::FILE* output = nullptr);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // Shows `prompt` and lets the user edit a line; answers it without its
    // line break, or nullopt at the end of the input (Ctrl-D on an empty
    // line).
    std::optional<std::string> readLine(const std::string& prompt);

    // While readLine waits: draws the prompt and the line being typed anew
    // on the next terminal line, after other output went over them.
    void redraw();

    // Adds the line to the history (not an empty one, nor one that repeats
    // the line before), and appends it at once to the file the history is
    // kept in. False when the file could not take it.
    bool addToHistory(const std::string& line);
    // The history, oldest first.
    std::vector<std::string> historyLines() const;
    // Reads the history kept in `file` (a missing file is an empty history)
    // and keeps it there from now on: each line added is appended as it
    // comes, so a program killed the moment after loses none. The file is
    // written anew with the kHistorySize newest lines once it holds more
    // than twice that (and when it is read holding more than that). False
    // when the file cannot be read: it is then left alone.
    bool keepHistoryIn(const std::filesystem::path& file);

private:
    struct Closers {
        void operator()(editline* e) const;
        void operator()(struct history* h) const;
        void operator()(std::FILE* f) const;
    };

    static int readCharacter(editline* e, wchar_t* out);
    static char* promptText(editline* e);
    static unsigned char dropLine(editline* e, int key);
    static unsigned char searchHistory(editline* e, int key);
    static unsigned char suspend(editline* e, int key);
    static unsigned char quitSignal(editline* e, int key);
    // The terminal as the editor found it, signal keys and all (before the
    // job stops or the program quits).
    void putFoundModes();

    // A history search under way: what it looks for, and where it stands.
    struct Search {
        bool active = false;
        std::string query;                   // UTF-8, as typed after Ctrl-R
        std::vector<std::string> lines;      // the history when it began, oldest first
        std::optional<std::size_t> match;    // the line shown, an index into lines
        bool failed = false;                 // the last key found nothing more
        std::string before;                  // the line as it was at Ctrl-R
        wchar_t key = 0;                     // the key it is to handle next
    };

    void setPrompt(const std::string& prompt);
    void replaceLine(const std::string& text);
    std::string currentLine() const;
    void startSearch();
    // Handles one key typed while searching; answers what libedit is to do.
    unsigned char searchKey(wchar_t key);
    void showSearch();
    // Looks back from just before `before` for a line holding the query.
    std::optional<std::size_t> findBack(std::size_t before) const;
    void endSearch(const std::string& line);
    // Writes the history file anew with the history as it is now.
    bool rewriteHistoryFile();

    ByteSource nextByte_;
    std::unique_ptr<std::FILE, Closers> in_;
    int inputFd_;
    std::optional<struct termios> foundModes_;  // the input terminal's settings at the start
    std::unique_ptr<std::FILE, Closers> ownOut_;  // the stream on outputFd, unless the caller gave one
    std::FILE* out_ = nullptr;                     // where the editor writes
    std::unique_ptr<struct history, Closers> history_;
    std::unique_ptr<editline, Closers> editor_;
    std::vector<char> prompt_{'\0'};  // NUL-terminated, as libedit asks for it
    std::string linePrompt_;          // the prompt readLine was given
    Search search_;
    bool dropped_ = false;            // Ctrl-C ended el_gets: the line is not to be answered
    std::mbstate_t decoding_{};        // a character read in part
    bool reading_ = false;             // inside readLine
    std::filesystem::path historyFile_;  // where the history is kept; empty: nowhere
    std::size_t historyFileLines_ = 0;   // the lines that file holds
    bool watchesResize_ = false;         // the SIGWINCH handler is this editor's
};

}  // namespace pf::ui
