// What a large reply to a send costs in memory: a Twilio client's message
// request answered by a 60 MB body (under the client's 64 MiB cap, its
// length announced), served from a child process that writes it as it goes,
// so the figure is the client's own: the body kept, read as text and offered
// to the JSON reader as the account's judgement reads it.
//
// Counters: reply_MiB (the body), base_MiB and peak_MiB (resident before the
// request, and at most during it), and peak_over_reply (what the request
// added to the resident memory, in bodies: about 1 when the body is kept in
// one buffer of its size and read as text where it lies; each copy on the
// way adds 1).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/PeakMemory.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sms/Twilinator.h"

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
