// What one message through an account costs the program, beside what the
// same request costs curl and python3: a sheet of one recipient with many
// numbers, sent by the program's own script driver through a Twilio account
// on a loopback TLS service with the Send Interval at 0, then the same POST
// sent by curl and by python3, each message on a fresh connection with a
// full handshake (curl without its session cache, python3 with a new
// connection per message).
//
// Each figure is taken where the messages arrive: the service notes when
// each message's request came in, and, at that moment, the syncs the
// program's storage layer has asked for (SQFileLayer) and the threads the
// program's thread layer has started. A message's cost is the time from one
// message's request to the next one's, less, for the program, the pauses it
// takes on purpose: between the numbers of one row the Send Interval (at 0
// the settings give their least, 0.5 s), between rows the waiting overlay's
// fade and the step timer (0.8 s). The first message of
// each sender is left out (the program's first one also meets the service's
// login challenge, curl's and python3's their process start).
//
// Counters: msgs_per_s, syncs_per_msg and threads_per_msg of the program's
// rows of one number, the same with "in_row_" of the numbers of one row,
// threads_started (during the whole run, set-up included), tls_resumed (the
// program's messages whose connection resumed a TLS session, of 60),
// row_pause_s and in_row_pause_s (the pauses taken off), curl_msgs_per_s,
// python_msgs_per_s, ratio_to_curl and ratio_to_python (the program's time
// per message of its rows over theirs), and median_ratio_to_curl and
// median_ratio_to_python (the same of each sender's middle message: what a
// message costs apart from the few that met a slow sync or a busy machine),
// slowest_msg_ms and curl_slowest_msg_ms (the slowest message of the
// program's rows, and of curl's).
// The time column is the program's time per message of its rows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/ProgramSetup.h"
#include "bench/MemoryKeychain.h"
#include "core/model/VTGroupMessages.h"
#include "core/storage/SQFileLayer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/net/TLSContext.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/ui/POProgressHUD.h"
#include "tests/support/sms/SmsServiceFake.h"

namespace {

namespace fs = std::filesystem;
using tabulink::test::RecordedRequest;
using tabulink::test::SmsServiceFake;
using tabulink::test::TwilioFake;

// Messages each sender sends. The program's sheet has kMessages rows of one
// number each (the usual sheet: every message a row of its own, with the
// row's records around it), then one row of kNumbersInRow more numbers (the
// numbers of one row go one after the other).
constexpr int kMessages = 40;
constexpr int kNumbersInRow = 20;
constexpr const char* kSID = "AC0123456789abcdef";
constexpr const char* kToken = "benchtoken";
constexpr const char* kFromNumber = "+15550009999";
constexpr const char* kBody = "Hello from the benchmark";

// The numbers of one sender: "+1555" and its digit, then the message's.
std::string numberOf(char sender, int k) {
    char text[32];
    std::snprintf(text, sizeof text, "+1555%c%06d", sender, k);
    return text;
}

// The first request of each number, in order of arrival, with what the
// program had spent by then.
class Arrivals {
public:
    struct Arrival {
        std::string to;
        double at = 0;
        std::uint64_t syncs = 0;
        std::uint64_t threads = 0;
        bool tlsResumed = false;
    };
    struct Figures {
        int messages = 0;
        double secondsPerMessage = 0;
        double medianSecondsPerMessage = 0;  // the middle message's, of the same
        double slowestSeconds = 0;           // the slowest message's, of the same
        double syncsPerMessage = 0;
        double threadsPerMessage = 0;
        int tlsResumed = 0;  // messages whose connection resumed a TLS session
    };

    void note(const RecordedRequest& request, const std::string& messagePath) {
        if (request.path() != messagePath) return;
        const Arrival arrival{SmsServiceFake::formFields(request.body)["To"], pf::Clock::now(),
                              SQFileLayer::syncCount(), pf::threadsStarted(), request.tlsResumed};
        std::lock_guard<std::mutex> lock(mutex_);
        if (seen_.insert(arrival.to).second) arrivals_.push_back(arrival);
    }

    // Between the second and the last message of `sender`.
    Figures figures(char sender) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Arrival> mine;
        const std::string prefix = numberOf(sender, 0).substr(0, 6);
        for (const auto& a : arrivals_)
            if (a.to.rfind(prefix, 0) == 0) mine.push_back(a);
        if (std::getenv("BENCH_DEBUG"))
            for (std::size_t i = 1; i < mine.size(); ++i)
                std::fprintf(stderr, "%c %s +%.2f ms syncs %llu threads %llu\n", sender, mine[i].to.c_str(),
                             (mine[i].at - mine[i - 1].at) * 1e3,
                             static_cast<unsigned long long>(mine[i].syncs - mine[i - 1].syncs),
                             static_cast<unsigned long long>(mine[i].threads - mine[i - 1].threads));
        Figures f;
        f.messages = static_cast<int>(mine.size());
        for (const auto& a : mine) f.tlsResumed += a.tlsResumed ? 1 : 0;
        if (mine.size() < 3) return f;
        const double gaps = static_cast<double>(mine.size() - 2);
        f.secondsPerMessage = (mine.back().at - mine[1].at) / gaps;
        std::vector<double> each;
        for (std::size_t i = 2; i < mine.size(); ++i) each.push_back(mine[i].at - mine[i - 1].at);
        std::sort(each.begin(), each.end());
        const std::size_t middle = each.size() / 2;
        f.medianSecondsPerMessage = each.size() % 2 ? each[middle] : (each[middle - 1] + each[middle]) / 2;
        f.slowestSeconds = each.back();
        f.syncsPerMessage = static_cast<double>(mine.back().syncs - mine[1].syncs) / gaps;
        f.threadsPerMessage = static_cast<double>(mine.back().threads - mine[1].threads) / gaps;
        return f;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> seen_;
    std::vector<Arrival> arrivals_;
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The sheet: one block, a recipient per row, then one recipient whose cell
// holds many numbers.
void writeSheet(const fs::path& file) {
    std::ofstream sheet(file);
    sheet << "Message," << kBody << "\nTo\nName,Mobile\n";
    for (int k = 1; k <= kMessages; ++k) sheet << "Row " << k << "," << numberOf('2', k) << "\n";
    std::string numbers;
    for (int k = 1; k <= kNumbersInRow; ++k) numbers += (k > 1 ? "\n" : "") + numberOf('5', k);
    sheet << "Many,\"" << numbers << "\"\n";
}

// The Send Interval at 0, the account added through Settings, the sheet sent
// through it from the Files tab, and the report's notice acknowledged.
std::string sendScript(const std::string& sheet) {
    return std::string("tab Settings\n"
                       "tap-row \"Send Interval\"\n"
                       "clear\n"
                       "type \"0\"\n"
                       "tap \"Save\"\n"
                       "expect \"Send Interval | 0\"\n"
                       "tab Files\n"
                       "tab Settings\n"
                       "tap-row \"SMS Service Accounts\"\n"
                       "tap-row 0 0\n"
                       "expect \"New Account\"\n"
                       "tap \"\" row 0 0\n"
                       "type ") +
           quoted(kSID) + "\ntap \"\" row 1 0\ntype " + quoted(kToken) + "\ntap \"\" row 2 0\ntype " +
           quoted(kFromNumber) +
           "\ntap \"Done\"\n"
           "wait-for " + quoted(std::string("[0.0] ") + kFromNumber) + " 120\n"
           "back\n"
           "tab Files\n"
           "tap-row " + quoted(sheet) + "\n"
           "tap \"vt_sendIcon.png\"\n"
           "expect \"How to Send\"\n"
           "tap-row " + quoted(kFromNumber) + "\n"
           "alert \"Yes\"\n"
           "wait-for \"has been generated.\" 600\n"
           "alert \"OK\"\n";
}

// Runs the script in this process as the program runs it; "" when it
// passed, else what it printed.
std::string runProgramScript(const std::string& script) {
    setUpProgram();
    pf::ui::Application::shared().launch(std::make_shared<RowsenderAppDelegate>());
    std::istringstream in(script);
    std::ostringstream out;
    pf::ui::Driver driver;
    const int status = driver.runScript(in, "send", out, out);
    for (int turn = 0; turn < 50 && !pf::waitForDetachedWork(0); ++turn)
        pf::RunLoop::main().runUntil([] { return false; }, 0.1);
    pf::ui::Application::shared().reset();
    (void)pf::waitForDetachedWork(30);
    return status == 0 ? "" : out.str();
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// curl, one process for every message, each on a connection of its own
// ("Connection: close") with a full handshake (no session cache).
bool runCurl(const std::string& url, const std::string& caFile, const fs::path& folder) {
    const fs::path config = folder / "curl.config";
    {
        std::ofstream c(config);
        for (int k = 1; k <= kMessages; ++k) {
            if (k > 1) c << "next\n";
            c << "url = \"" << url << "\"\n"
              << "user = \"" << kSID << ":" << kToken << "\"\n"
              << "cacert = \"" << caFile << "\"\n"
              << "no-sessionid\n"
              << "header = \"Connection: close\"\n"
              << "silent\nshow-error\noutput = \"/dev/null\"\n"
              << "data = \"To=%2B" << numberOf('3', k).substr(1) << "&From=%2B" << std::string(kFromNumber).substr(1)
              << "&Body=Hello+from+the+benchmark\"\n";
        }
    }
    return std::system(("curl -K " + shellQuoted(config.string())).c_str()) == 0;
}

// python3's http.client, a new connection (and so a full handshake) per
// message.
bool runPython(int port, const std::string& path, const std::string& caFile) {
    const std::string program = R"(
import base64, http.client, ssl, sys, urllib.parse
port, path, ca, sid, token, sender, count = sys.argv[1:8]
context = ssl.create_default_context(cafile=ca)
login = 'Basic ' + base64.b64encode((sid + ':' + token).encode()).decode()
for k in range(1, int(count) + 1):
    body = urllib.parse.urlencode({'To': '+1555%s%06d' % (sender, k), 'From': '+15550009999',
                                   'Body': 'Hello from the benchmark'})
    c = http.client.HTTPSConnection('127.0.0.1', int(port), context=context)
    c.request('POST', path, body, {'Authorization': login,
                                   'Content-Type': 'application/x-www-form-urlencoded'})
    c.getresponse().read()
    c.close()
)";
    const std::string command = "/usr/bin/python3 -c " + shellQuoted(program) + " " + std::to_string(port) + " " +
                                shellQuoted(path) + " " + shellQuoted(caFile) + " " + kSID + " " + kToken + " 4 " +
                                std::to_string(kMessages);
    return std::system(command.c_str()) == 0;
}

// The least time between two messages of one row the settings give: the
// Send Interval at 0 is taken as its minimum.
double pacing() { return static_cast<double>(VTGroupMessages::getMessageSendInterval()); }

// The pause between two rows: the waiting overlay's fade out, then the step
// timer's half second.
constexpr double kRowPause = 0.5 + POProgressHUD::kFadeSeconds;

void BM_SendThroughAccount(benchmark::State& state) {
    pf::security::Keychain::setStore(std::make_shared<tabulink::bench::MemoryKeychain>());
    TwilioFake fake(kSID, kToken);
    fake.useServiceAddress();
    const std::string caFile = SmsServiceFake::certificateAuthorityFile();
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    pf::net::TLSContext::addTrustedCertificateFile(caFile);
    auto arrivals = std::make_shared<Arrivals>();
    fake.server().setRequestHook(
        [arrivals, path = fake.messagePath()](const RecordedRequest& r) { arrivals->note(r, path); });

    const fs::path documents = pf::Sandbox::documents();
    writeSheet(documents / "send.csv");
    std::uint64_t threadsDuringSend = 0;
    for (auto _ : state) {
        const std::uint64_t threadsBefore = pf::threadsStarted();
        const std::string failure = runProgramScript(sendScript("send.csv"));
        threadsDuringSend = pf::threadsStarted() - threadsBefore;
        if (!failure.empty()) {
            state.SkipWithError(("the program's send failed:\n" + failure).c_str());
            return;
        }
        // curl and python3 get the service's acceptance with the connection
        // closed after it, so each of their messages needs a connection of
        // its own, as each of the program's does.
        fake.server().onRequest(fake.messagePath(), [](const RecordedRequest&) {
            tabulink::test::TestReply reply = tabulink::test::TestReply::text(
                201, R"({"sid": "SM0123456789abcdef", "status": "queued", "num_segments": "1"})");
            reply.headers.emplace_back("Content-Type", "application/json");
            reply.keepAlive = false;
            return reply;
        });
        if (!runCurl(fake.baseURL() + fake.messagePath(), caFile, pf::Sandbox::tmp())) {
            state.SkipWithError("curl failed");
            return;
        }
        const int port = std::stoi(fake.baseURL().substr(fake.baseURL().rfind(':') + 1));
        if (!runPython(port, fake.messagePath(), caFile)) {
            state.SkipWithError("python3 failed");
            return;
        }
        state.SetIterationTime(arrivals->figures('2').secondsPerMessage - kRowPause);
    }
    const Arrivals::Figures program = arrivals->figures('2');
    const Arrivals::Figures curl = arrivals->figures('3');
    const Arrivals::Figures python = arrivals->figures('4');
    const Arrivals::Figures inRow = arrivals->figures('5');
    if (program.messages != kMessages || curl.messages != kMessages || python.messages != kMessages ||
        inRow.messages != kNumbersInRow) {
        state.SkipWithError("a sender's messages did not all arrive");
        return;
    }
    // The pause the Send Interval asks for between two messages is the
    // user's, not the program's cost.
    const double cost = program.secondsPerMessage - kRowPause;
    state.counters["row_pause_s"] = kRowPause;
    state.counters["in_row_pause_s"] = pacing();
    state.counters["msgs_per_s"] = 1 / cost;
    state.counters["syncs_per_msg"] = program.syncsPerMessage;
    state.counters["threads_per_msg"] = program.threadsPerMessage;
    state.counters["threads_started"] = static_cast<double>(threadsDuringSend);
    state.counters["tls_resumed"] = program.tlsResumed + inRow.tlsResumed;
    state.counters["in_row_msgs_per_s"] = 1 / (inRow.secondsPerMessage - pacing());
    state.counters["in_row_syncs_per_msg"] = inRow.syncsPerMessage;
    state.counters["in_row_threads_per_msg"] = inRow.threadsPerMessage;
    state.counters["curl_msgs_per_s"] = 1 / curl.secondsPerMessage;
    state.counters["python_msgs_per_s"] = 1 / python.secondsPerMessage;
    state.counters["ratio_to_curl"] = cost / curl.secondsPerMessage;
    state.counters["ratio_to_python"] = cost / python.secondsPerMessage;
    state.counters["slowest_msg_ms"] = (program.slowestSeconds - kRowPause) * 1e3;
    state.counters["curl_slowest_msg_ms"] = curl.slowestSeconds * 1e3;
    state.counters["median_ratio_to_curl"] =
        (program.medianSecondsPerMessage - kRowPause) / curl.medianSecondsPerMessage;
    state.counters["median_ratio_to_python"] =
        (program.medianSecondsPerMessage - kRowPause) / python.medianSecondsPerMessage;
}

}  // namespace

// Once: the send is a whole program run, and its figures are averages over
// its messages already.
BENCHMARK(BM_SendThroughAccount)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
