// The stream against servers nobody on this project wrote: OpenSSL's own
// test server and Python's standard-library web server, both started here on
// a loopback port. Their processes are no clock participants, so these cases
// run on the real clock (they only wait for replies, with a limit).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/UniqueFd.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/TestCertificateAuthority.h"

extern char** environ;

using namespace pf::net;
using namespace tabulink::test;

namespace {

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A child process this test started, ended by its own id.
class ChildServer {
public:
    // Starts `argv` and waits (reading its output) until it prints `ready`.
    ChildServer(std::vector<std::string> argv, const std::string& ready) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string seen;
        char buf[512];
        ssize_t n;
        while (pid_ > 0 && seen.find(ready) == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0)
            seen.append(buf, static_cast<std::size_t>(n));
        ready_ = seen.find(ready) != std::string::npos;
        output_ = seen;
        outFd_.reset(out[0]);
    }
    ~ChildServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    pf::UniqueFd outFd_;  // the read end of its output, kept open while it runs
    bool ready_ = false;
    std::string output_;
};

class IndependentServerTest : public testing::Test {
protected:
    void TearDown() override {
        ConnectionPool::shared().closeIdle();
        TLSContext::removeAddedCertificates();
        EXPECT_TRUE(pf::waitForDetachedWork(60));
    }
};

}  // namespace

TEST_F(IndependentServerTest, OpenSSLsTestServerOverVerifiedTLS) {
    auto& ca = TestCertificateAuthority::shared();
    ASSERT_TRUE(TLSContext::addTrustedCertificateFile(ca.certificateFile()));
    auto issued = ca.valid();
    const int port = freePort();
    ChildServer server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                        issued.certificateFile, "-key", issued.privateKeyFile, "-www", "-naccept", "1"},
                       "ACCEPT");
    ASSERT_TRUE(server.ready()) << server.output();
    Outcome o = runExchange(makeStream("GET", "https://127.0.0.1:" + std::to_string(port) + "/"), 30);
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    ASSERT_TRUE(o.head);
    EXPECT_EQ(o.head->statusCode(), 200);
    EXPECT_EQ(o.head->version(), "HTTP/1.0");
    EXPECT_NE(o.body.find("s_server"), std::string::npos);  // its page names the program and the TLS session
    EXPECT_TRUE(o.ended);
}

TEST_F(IndependentServerTest, PythonsWebServerWithLengthAndKeepAliveOff) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 5000; ++i) content += "row " + std::to_string(i) + "\n";
    writeFileBytes(dir.path() / "report.csv", content);
    const int port = freePort();
    ChildServer server({"python3", "-u", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                        "--directory", dir.path().string()},
                       "Serving HTTP");
    ASSERT_TRUE(server.ready()) << server.output();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    Outcome file = runExchange(makeStream("GET", base + "/report.csv", nullptr, 41), 30);
    ASSERT_FALSE(file.error) << file.error.localizedDescription;
    EXPECT_EQ(file.head->statusCode(), 200);
    EXPECT_EQ(file.body, content);
    EXPECT_EQ(ConnectionPool::shared().idleCount(), 0u);  // an HTTP/1.0 reply without keep-alive
    Outcome missing = runExchange(makeStream("HEAD", base + "/missing.xls"), 30);
    ASSERT_FALSE(missing.error) << missing.error.localizedDescription;
    EXPECT_EQ(missing.head->statusCode(), 404);
    EXPECT_TRUE(missing.body.empty());
}
