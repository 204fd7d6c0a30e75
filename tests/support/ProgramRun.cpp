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

ProgramRun::ProgramRun(Options options) : options_(std::move(options)) {
    if (options_.program.empty()) options_.program = programPath();
    if (options_.log.empty()) options_.log = "/dev/null";

    std::vector<std::string> args{options_.program.string()};
    args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
    std::map<std::string, std::string> variables = options_.variables;
    if (options_.virtualClock) variables.emplace("TABULINK_VIRTUAL_CLOCK", "1");
    std::vector<std::string> envStrings = environment(variables);

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pf::UniqueFd out(::open(options_.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    int gate[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (!out || ::pipe2(gate, O_CLOEXEC) != 0) return;
    pf::UniqueFd gateRead(gate[0]), gateWrite(gate[1]);
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pf::UniqueFd inRead(in[0]), inWrite(in[1]);
    const unsigned limit = options_.secondsLimit;

    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        char go = 0;
        if (::read(gateRead.get(), &go, 1) != 1) ::_exit(126);
        ::dup2(inRead.get(), 0);
        ::dup2(out.get(), 1);
        ::dup2(out.get(), 2);
        ::alarm(limit);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) return;
    gate_ = gateWrite.release();
    input_ = inWrite.release();
}

std::vector<std::string> ProgramRun::environment(const std::map<std::string, std::string>& variables) {
    std::map<std::string, std::string> env;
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
    env["LANG"] = "C";
    env["LC_ALL"] = "C";
    for (const auto& [name, value] : variables) env[name] = value;
    std::vector<std::string> strings;
    for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
    return strings;
}

ProgramRun::~ProgramRun() {
    if (gate_ >= 0) ::close(gate_);
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void ProgramRun::start() {
    if (gate_ < 0) return;
    const char go = 1;
    [[maybe_unused]] const ssize_t written = ::write(gate_, &go, 1);
    ::close(gate_);
    gate_ = -1;
    if (input_ >= 0) {
        // A child that stops reading early must not end the test by SIGPIPE.
        struct sigaction ignore {}, previous{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous);
        std::string_view rest = options_.input;
        while (!rest.empty()) {
            const ssize_t n = ::write(input_, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::sigaction(SIGPIPE, &previous, nullptr);
        ::close(input_);
        input_ = -1;
    }
}

ProgramRun::Ended ProgramRun::wait() {
    Ended ended;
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

}  // namespace tabulink::test
