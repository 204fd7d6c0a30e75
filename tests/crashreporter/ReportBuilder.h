#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace tabulink::test {

// A crash report described field by field and packed by protobuf-c, so the
// decoder and the formatter are tested on files that the writer under test
// did not make.
struct ReportSpec {
    struct Processor {
        int encoding = 2;
        std::uint64_t type = 62;
        std::uint64_t subtype = 0;
    };
    struct Thread {
        std::uint32_t number = 0;
        bool crashed = false;
        std::vector<std::uint64_t> frames;
        std::vector<std::pair<std::string, std::uint64_t>> registers;
    };
    struct Image {
        std::uint64_t base = 0;
        std::uint64_t size = 0;
        std::string name;
        std::optional<std::vector<std::uint8_t>> uuid;
        std::optional<Processor> codeType = Processor{};
    };
    struct Symbol {
        std::size_t thread = 0, frame = 0;
        std::string name;
        std::uint64_t start = 0;
    };
    struct Exception {
        std::string name, reason;
        std::vector<std::uint64_t> frames;
    };

    bool systemInfo = true;
    int operatingSystem = 4;
    std::string osVersion = "6.1.0-18-amd64";
    std::optional<std::string> osBuild = "#1 SMP Debian";
    int architecture = 1;
    std::int64_t timestamp = 1'700'000'000;

    bool machineInfo = true;
    std::optional<std::string> model = "x86_64";
    std::optional<Processor> machineProcessor = Processor{};
    std::uint32_t processorCount = 4, logicalProcessorCount = 8;

    std::string applicationIdentifier = "Tabulink", applicationVersion = "3.3.10";

    bool processInfo = true;
    std::optional<std::string> processName = "tabulink";
    std::uint32_t processID = 4242;
    std::optional<std::string> processPath = "/opt/tabulink/tabulink";
    std::optional<std::string> parentProcessName = "bash";
    std::uint32_t parentProcessID = 4000;
    std::optional<std::uint64_t> startTime = 1'699'999'000;

    std::vector<Thread> threads;
    std::vector<Symbol> symbols;
    std::vector<Image> images;
    std::optional<Exception> exception;

    bool signal = true;
    std::string signalName = "SIGSEGV", signalCode = "SEGV_MAPERR";
    std::uint64_t faultAddress = 0;
    std::optional<std::vector<std::uint64_t>> machCodes;

    std::optional<std::vector<std::uint8_t>> reportUuid;
};

// "tlcrash", version 1, then the packed message.
pf::Data packReport(const ReportSpec& spec);

// A report with one crashed thread of three frames in one image.
ReportSpec typicalReport();

}  // namespace tabulink::test
