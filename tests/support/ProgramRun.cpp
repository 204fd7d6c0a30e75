/*
 * Starts a program as a child behind a one-byte gate, feeds its standard input, and collects its
 * exit and output. The constructor builds the exec image and opens the log and two pipes before
 * forking. The child blocks on the gate pipe, then takes the input pipe as standard input and the
 * log as output and error, arms its alarm and execs. start writes the gate byte and then the
 * input. wait reaps the child and reads the log, and the destructor kills and reaps a child nobody
 * waited for.
 */
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/foundation/UniqueFd.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace tabulink::test {

namespace fs = std::filesystem;

ProgramRun::Image ProgramRun::image(fs::path program, const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& variables,
                                     const std::vector<std::string>& removed) {
    if (program.empty()) program = programPath();
    Image image;
    image.strings.push_back(program.string());
    image.strings.insert(image.strings.end(), arguments.begin(), arguments.end());
    // argc counts the program path and its arguments; every string after them is an environment
    // entry.
    const std::size_t argc = image.strings.size();
    for (std::string& e : environment(variables, removed)) image.strings.push_back(std::move(e));
    // Pointers only once the strings no longer move.
    for (std::size_t i = 0; i < image.strings.size(); ++i)
        (i < argc ? image.argv : image.envp).push_back(image.strings[i].data());
    image.argv.push_back(nullptr);
    image.envp.push_back(nullptr);
    return image;
}

ProgramRun::ProgramRun(Options options) : options_(std::move(options)) {
    if (options_.log.empty()) {
        ownLog_ = std::make_unique<TempDir>();
        options_.log = ownLog_->path() / "output.log";
    }
    std::map<std::string, std::string> variables = options_.variables;
    // emplace keeps a caller's own value for this variable; environment() drops the inherited one,
    // so the caller's value wins.
    if (options_.virtualClock) variables.emplace("TABULINK_VIRTUAL_CLOCK", "1");
    // Built before fork, so the child has nothing left to allocate; it uses its copy of these
    // arrays.
    Image image = ProgramRun::image(options_.program, options_.arguments, variables, options_.removedVariables);
    char** argv = image.argv.data();
    char** envp = image.envp.data();

    pf::UniqueFd out(::open(options_.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    int gate[2] = {-1, -1};
    int in[2] = {-1, -1};
    // On any early return pid_ stays -1 and gate_ stays empty, so start, wait and the destructor
    // do nothing.
    if (!out || ::pipe2(gate, O_CLOEXEC) != 0) return;
    pf::UniqueFd gateRead(gate[0]), gateWrite(gate[1]);
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pf::UniqueFd inRead(in[0]), inWrite(in[1]);
    const unsigned limit = options_.secondsLimit;

    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        char go = 0;
        // Blocks until start writes its byte; any other outcome of the read ends the child with
        // 126 before exec.
        if (::read(gateRead.get(), &go, 1) != 1) ::_exit(126);
        ::dup2(inRead.get(), 0);
        ::dup2(out.get(), 1);
        ::dup2(out.get(), 2);
        ::alarm(limit);
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    if (pid_ < 0) return;
    // The parent keeps only the write ends; its read ends close as the constructor returns.
    gate_ = std::move(gateWrite);
    input_ = std::move(inWrite);
}

std::vector<std::string> ProgramRun::environment(const std::map<std::string, std::string>& variables,
                                                 const std::vector<std::string>& removed) {
    std::map<std::string, std::string> env;
    // Entries without '=' are dropped; the map keeps the last value of a repeated name and yields
    // the list sorted by name.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "TABULINK_HOME", "TABULINK_TWILIO_URL",
                             "TABULINK_NEXMO_URL", "TABULINK_TELAPI_URL", "TABULINK_GVOICE_URL",
                             "TABULINK_KEYCHAIN_PASSPHRASE", "TABULINK_ADDRESSBOOK", "TABULINK_UPLOAD_PORT",
                             "TABULINK_NETWORK_INTERFACE", "TABULINK_VIRTUAL_CLOCK"})
        env.erase(name);
    for (const std::string& name : removed) env.erase(name);
    // Set before variables are applied, so a run can still choose its own locale.
    env["LANG"] = "C";
    env["LC_ALL"] = "C";
    for (const auto& [name, value] : variables) env[name] = value;
    std::vector<std::string> strings;
    for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
    return strings;
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void ProgramRun::start() {
    // Empty after a failed construction or a first start, so a second call writes nothing.
    if (!gate_) return;
    const char go = 1;
    [[maybe_unused]] const ssize_t written = ::write(gate_.get(), &go, 1);
    gate_.reset();
    // The gate is opened first because a large input fills the pipe, and only a running child
    // drains it.
    if (input_) {
        // A child that stops reading early must not end the test by SIGPIPE.
        struct sigaction ignore {}, previous{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous);
        std::string_view rest = options_.input;
        while (!rest.empty()) {
            const ssize_t n = ::write(input_.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            // With SIGPIPE ignored, a reader that closed shows up as a failed write, which ends
            // the feeding; the rest is dropped.
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::sigaction(SIGPIPE, &previous, nullptr);
        // The child's own copy of this end closed at exec, so closing it here gives the program
        // end-of-file, even for empty input.
        input_.reset();
    }
}

ProgramRun::Ended ProgramRun::wait() {
    Ended ended;
    // With no child, or on a second call, it returns the defaults: not exited, status -1, no
    // output.
    if (pid_ <= 0 || reaped_) return ended;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return ended;
    reaped_ = true;
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const auto bytes = readFileBytes(options_.log);
    ended.output.assign(bytes.begin(), bytes.end());
    return ended;
}

ProgramRun::Ended ProgramRun::run(Options options) {
    ProgramRun child(std::move(options));
    child.start();
    return child.wait();
}

std::vector<std::string> ProgramRun::scriptArguments(const fs::path& home, const fs::path& script) {
    return {"--home", home.string(), "--script", script.string()};
}

std::string ProgramRun::quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // For a"b\c it returns "a\"b\\c".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace tabulink::test
