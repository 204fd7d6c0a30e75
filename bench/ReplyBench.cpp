// What a large reply to a send costs in memory.
//
// BM_LargeReplyToASend: a Twilio client's message request answered by a
// 60 MB body (under the client's 64 MiB cap, its length announced), served
// from a child process that writes it as it goes, so the figure is the
// client's own: the body kept, read as text and offered to the JSON reader
// as the account's judgement reads it. Counters: reply_MiB (the body),
// base_MiB and peak_MiB (resident before the request, and at most during
// it), and peak_over_reply (what the request added to the resident memory,
// in bodies: about 1 when the body is kept in one buffer of its size and
// read as text where it lies; each copy on the way adds 1).
//
// BM_LargeReplyToTheProgram: the same through the running program, as a
// user meets it: the built tabulink on a script (real clock) adds a Twilio
// account, opens a sheet of one row and sends it through the account to the
// loopback TLS fake, which answers the message with a 60 MB body: a text
// (argument 0), a JSON string that never ends (1), the service's refusal
// whose message is that long (2, a 400), or, a tenth as long, a JSON array
// of zeros (3); then the report is
// written and the program ends. Its resident high-water mark (VmHWM, read
// from /proc while it runs) is set against the same run answered with a
// small reply. Counters: small_reply_MiB and large_reply_MiB (the program's
// peak), reply_MiB (the body), and peak_over_reply (the difference, in
// bodies).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/PeakMemory.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sms/Twilinator.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/sms/SmsProgramTest.h"
#include "tests/support/sms/SmsServiceFake.h"

namespace {

constexpr std::size_t kReplyBytes = 60u * 1024 * 1024;

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Answers one request on `listener` with a 201 and kReplyBytes of text, then
// ends (the child's whole life).
[[noreturn]] void serveOneLargeReply(int listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) std::_Exit(1);
    // The request's head and its small form body: read until the client waits.
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) std::_Exit(1);
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = "HTTP/1.1 201 Created\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             std::to_string(kReplyBytes) + "\r\nConnection: close\r\n\r\n";
    if (!writeAll(fd, head.data(), head.size())) std::_Exit(1);
    const std::string piece(1 << 16, 'x');
    for (std::size_t sent = 0; sent < kReplyBytes; sent += piece.size())
        if (!writeAll(fd, piece.data(), std::min(piece.size(), kReplyBytes - sent))) std::_Exit(1);
    ::close(fd);
    std::_Exit(0);
}

void BM_LargeReplyToASend(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            state.SkipWithError("no loopback socket");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) serveOneLargeReply(listener);
        ::close(listener);
        const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        ::setenv("TABULINK_TWILIO_URL", url.c_str(), 1);
        Twilinator client("AC0123456789abcdef", "token", "+15550000000");
        tabulink::bench::PeakMemory memory;
        state.ResumeTiming();

        bool judged = false;
        std::size_t kept = 0;
        client.syncSendTextMessage("Hi", "+15551000001", [&](const pf::Value& reply, const pf::Error& error, int status) {
            judged = !error && status == 201 && reply.isNull();  // text, not JSON
            kept = kReplyBytes;
        });

        state.PauseTiming();
        memory.report(state);
        state.counters["reply_MiB"] = static_cast<double>(kept) / (1024.0 * 1024.0);
        state.counters["peak_over_reply"] =
            (memory.peakMiB() - memory.baselineMiB()) / (static_cast<double>(kReplyBytes) / (1024.0 * 1024.0));
        int status = 0;
        ::waitpid(child, &status, 0);
        ::unsetenv("TABULINK_TWILIO_URL");
        if (!judged) state.SkipWithError("the reply did not come back whole");
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_LargeReplyToASend)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Through the running program --------------------------------------------

using tabulink::test::ProgramRun;
using tabulink::test::SmsServiceFake;
using tabulink::test::TestReply;
using tabulink::test::TwilioFake;

constexpr const char* kProgramFrom = "+15550009999";

enum class ReplyKind { Small, Text, UnendingJsonString, JsonRefusal, ManyNumbers };

// The many small values of a JSON array cost far more than their text: a
// tenth of the body is enough to see how much.
constexpr std::size_t kArrayReplyBytes = kReplyBytes / 10;

std::string jsonArrayOf(const std::string& item, std::size_t bytes) {
    std::string body = "[";
    body.reserve(bytes);
    while (body.size() + item.size() + 2 <= bytes) body += item + ",";
    body.back() = ']';
    return body;
}

TestReply replyOf(ReplyKind kind) {
    TestReply r;
    r.status = 201;
    switch (kind) {
        case ReplyKind::Small:
            r.body = "accepted";
            r.headers.emplace_back("Content-Type", "text/plain");
            break;
        case ReplyKind::Text:
            r.body.assign(kReplyBytes, 'x');
            r.headers.emplace_back("Content-Type", "text/plain");
            break;
        case ReplyKind::UnendingJsonString:
            r.body = "{\"message\":\"";
            r.body.resize(kReplyBytes, 'x');
            r.headers.emplace_back("Content-Type", "application/json");
            break;
        case ReplyKind::JsonRefusal: {
            r.status = 400;
            const std::string head = "{\"code\":21211,\"message\":\"";
            r.body = head + std::string(kReplyBytes - head.size() - 2, 'x') + "\"}";
            r.headers.emplace_back("Content-Type", "application/json");
            break;
        }
        case ReplyKind::ManyNumbers:
            r.body = jsonArrayOf("0", kArrayReplyBytes);
            r.headers.emplace_back("Content-Type", "application/json");
            break;
    }
    return r;
}

// The "Name:" and "VmHWM:" (KiB) lines of /proc/<pid>/status; false when
// the process is gone.
bool readStatus(pid_t pid, std::string& name, long& highWaterKiB) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return false;
    std::string line;
    name.clear();
    highWaterKiB = 0;
    while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
        else if (line.rfind("VmHWM:", 0) == 0) highWaterKiB = std::atol(line.c_str() + 6);
    }
    return true;
}

// Runs the program's send once against a fake answering with `kind`; its
// resident peak in MiB, or a negative number with `failure`.
double programPeakMiB(ReplyKind kind, std::string& failure) {
    tabulink::test::TempDir dir;
    const auto home = dir.path() / "home";
    std::filesystem::create_directories(home / "Documents");
    tabulink::test::writeFileBytes(home / "Documents" / "one.csv", "Message,Hello {Name}\nTo\nName,Mobile\nAnn,+15551000001\n");
    TwilioFake fake;
    fake.setMode(SmsServiceFake::Mode::Scripted);
    fake.setScriptedReply(replyOf(kind));
    const std::string script = "tab Settings\n" + tabulink::test::addAccountLines(fake, kProgramFrom) +
                               "tab Files\n"
                               "tap-row \"one.csv\"\n"
                               "tap \"vt_sendIcon.png\"\n"
                               "expect \"How to Send\"\n"
                               "tap-row " + ProgramRun::quoted(kProgramFrom) + "\n"
                               "alert \"Yes\"\n"
                               "wait-for \"has been generated.\" 600\n"
                               "alert \"OK\"\n";
    const auto scriptFile = dir.path() / "send.script";
    tabulink::test::writeFileBytes(scriptFile, script);
    ProgramRun run(ProgramRun::Options{
        .arguments = ProgramRun::scriptArguments(home, scriptFile),
        .variables = {{fake.addressVariable(), fake.baseURL()},
                      {"SSL_CERT_FILE", SmsServiceFake::certificateAuthorityFile()},
                      {"TABULINK_KEYCHAIN_PASSPHRASE", "bench passphrase"}},
        .log = dir.path() / "send.log"});
    if (run.pid() <= 0) {
        failure = "the program could not be started";
        return -1;
    }
    // The high-water mark only counts once the child is the program: before
    // its exec it is a copy of this process, the fake's body and all.
    std::atomic<bool> ended{false};
    std::atomic<long> peakKiB{0};
    std::thread watch([&] {
        std::string name;
        long kib = 0;
        while (!ended.load()) {
            if (readStatus(run.pid(), name, kib) && name == "tabulink")
                peakKiB.store(std::max(peakKiB.load(), kib));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    run.start();
    const ProgramRun::Ended result = run.wait();
    ended.store(true);
    watch.join();
    if (!result.exited || result.status != 0 || fake.messages().size() != 1) {
        failure = "the send did not go as scripted: " + result.output.substr(0, 2000);
        return -1;
    }
    return static_cast<double>(peakKiB.load()) / 1024.0;
}

void BM_LargeReplyToTheProgram(benchmark::State& state) {
    const ReplyKind kinds[] = {ReplyKind::Text, ReplyKind::UnendingJsonString, ReplyKind::JsonRefusal,
                               ReplyKind::ManyNumbers};
    const ReplyKind kind = kinds[state.range(0)];
    for (auto _ : state) {
        std::string failure;
        const double small = programPeakMiB(ReplyKind::Small, failure);
        const double large = small < 0 ? -1 : programPeakMiB(kind, failure);
        if (large < 0) {
            state.SkipWithError(failure.c_str());
            return;
        }
        const double replyMiB = static_cast<double>(replyOf(kind).body.size()) / (1024.0 * 1024.0);
        state.counters["small_reply_MiB"] = small;
        state.counters["large_reply_MiB"] = large;
        state.counters["reply_MiB"] = replyMiB;
        state.counters["peak_over_reply"] = (large - small) / replyMiB;
    }
}

BENCHMARK(BM_LargeReplyToTheProgram)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
