#pragma once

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
// The history is kept in a file of its own, one line per command, oldest
// first, readable by the user alone.
//
// Thread safety: one thread only.
class LineEditor {
public:
    // The next byte typed; nullopt at the end of the input.
    using ByteSource = std::function<std::optional<unsigned char>()>;

    static constexpr int kHistorySize = 500;

    // Reads the terminal settings of `inputFd` and writes to `outputFd`
    // (both left open).
    LineEditor(int inputFd, int outputFd, ByteSource nextByte);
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
    // the line before).
    void addToHistory(const std::string& line);
    // The history, oldest first.
    std::vector<std::string> historyLines() const;
    // Reads the history kept in `file`; a missing file is an empty history.
    // False when the file cannot be read (it is left alone).
    bool loadHistory(const std::filesystem::path& file);
    // Writes it there at once (the old file stays whole if that fails).
    bool saveHistory(const std::filesystem::path& file) const;

private:
    struct Closers {
        void operator()(editline* e) const;
        void operator()(struct history* h) const;
        void operator()(std::FILE* f) const;
    };

    static int readCharacter(editline* e, wchar_t* out);
    static char* promptText(editline* e);

    ByteSource nextByte_;
    std::unique_ptr<std::FILE, Closers> in_;
    std::unique_ptr<std::FILE, Closers> out_;
    std::unique_ptr<struct history, Closers> history_;
    std::unique_ptr<editline, Closers> editor_;
    std::vector<char> prompt_{'\0'};  // NUL-terminated, as libedit asks for it
    std::mbstate_t decoding_{};        // a character read in part
    bool reading_ = false;             // inside readLine
};

}  // namespace pf::ui
