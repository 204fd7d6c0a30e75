#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/UniqueFd.h"
#include "tests/support/ProgramRun.h"

namespace tabulink::test {

// The built program on a script the test feeds line by line through a named
// pipe, on the virtual clock: the program waits for the next line wherever
// the test chooses to stop it (to kill it there, say, or to end its script).
// Its output goes to "<name>.log" in `dir`.
class PipedProgram {
public:
    PipedProgram(const std::filesystem::path& dir, const std::filesystem::path& home,
                 std::map<std::string, std::string> variables, const std::string& name);

    // Writes `lines` into the script.
    void send(const std::string& lines);
    // Sends `lines`, then waits until the program has run them; false when
    // it has not within the limit (it failed, or ended).
    bool sendAndWait(const std::string& lines, double limitSeconds = 120);
    std::string output() const;
    // Polls the output for `text` after `from`, for at most `limitSeconds`
    // real seconds: the program runs on its own, nothing else tells when it
    // is there.
    bool waitForOutput(const std::string& text, std::size_t from, double limitSeconds = 120) const;
    // SIGKILL, as a user's kill -9.
    void kill();
    // The script ends: the program quits as at the end of any script.
    void endScript();
    ProgramRun::Ended wait();

private:
    std::filesystem::path log_;
    pf::UniqueFd pipe_;
    std::unique_ptr<ProgramRun> run_;
};

}  // namespace tabulink::test
