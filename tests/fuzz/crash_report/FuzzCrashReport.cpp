// Feeds arbitrary bytes to the crash report decoder, as a report file left
// in the caches folder would come, and formats every report it takes. Each
// report it takes goes round once more: written again with the crash-time
// field encoder, in the writer's layout, it must read back as the same
// report and format as the same crash log.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/TLCrashAsyncFile.h"
#include "crashreporter/TLCrashFieldEncoder.h"
#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReportTextFormatter.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using tlcrash::boolField;
using tlcrash::bytesField;
using tlcrash::enumField;
using tlcrash::int64Field;
using tlcrash::messageField;
using tlcrash::stringField;
using tlcrash::uint32Field;
using tlcrash::uint64Field;

// Writes `value` as a string field; like the other helpers here it returns the size the encoder
// reports, and callers add these sizes up and return the sum from each messageField lambda.
std::size_t text(TLCrashAsyncFile* file, std::uint32_t number, const std::string& value) {
    return stringField(file, number, value.c_str());
}
// The signed value goes out as its unsigned bit pattern, so -1 is written as 4294967295.
std::size_t enumeration(TLCrashAsyncFile* file, std::uint32_t number, std::int32_t value) {
    return enumField(file, number, static_cast<std::uint32_t>(value));
}
// Hands the vector's bytes and count to the encoder, so an empty vector writes a field of length
// zero.
std::size_t bytes(TLCrashAsyncFile* file, std::uint32_t number, const std::vector<std::uint8_t>& value) {
    return bytesField(file, number, value.data(), value.size());
}

// A date as the whole seconds it was read from.
std::int64_t signedSeconds(pf::Date date) {
    // 9.2233720368547758e18 is 2^63; at or above it the cast to int64 would be out of range, so
    // the value is pinned to INT64_MAX. Below it the fraction is dropped toward zero, e.g.
    // 1700000000.75 gives 1700000000.
    return date.secondsSince1970 >= 9.2233720368547758e18 ? INT64_MAX : static_cast<std::int64_t>(date.secondsSince1970);
}
// The same for unsigned fields: 1.8446744073709552e19 is 2^64, and values at or past it become
// UINT64_MAX.
std::uint64_t unsignedSeconds(pf::Date date) {
    return date.secondsSince1970 >= 1.8446744073709552e19 ? UINT64_MAX : static_cast<std::uint64_t>(date.secondsSince1970);
}

// Reads the text two characters at a time in base 16, so "0aff" gives {10, 255}; a lone last
// character, as in "abc", is dropped.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Nested processor message: the type encoding as field 1, the type and subtype as fields 2 and 3.
// Used both for the machine's processor and for an image's code type.
std::size_t processor(TLCrashAsyncFile* file, std::uint32_t number, const TLCrashReportProcessorInfo& p) {
    return messageField(file, number, [&](TLCrashAsyncFile* f) {
        return enumeration(f, 1, p.typeEncoding()) + uint64Field(f, 2, p.type()) + uint64Field(f, 3, p.subtype());
    });
}

// A frame is its instruction pointer as field 3, plus field 6 holding its symbol when it has one.
std::size_t frame(TLCrashAsyncFile* file, std::uint32_t number, const TLCrashReportStackFrameInfo& frame) {
    return messageField(file, number, [&](TLCrashAsyncFile* f) {
        std::size_t n = uint64Field(f, 3, frame.instructionPointer());
        if (const auto& symbol = frame.symbolInfo()) {
            n += messageField(f, 6, [&](TLCrashAsyncFile* g) {
                std::size_t m = text(g, 1, symbol->symbolName()) + uint64Field(g, 2, symbol->startAddress());
                // An end address of 0 is not written, so the describe comparison holds only when a
                // missing field 3 reads back as 0.
                if (symbol->endAddress() != 0) m += uint64Field(g, 3, symbol->endAddress());
                return m;
            });
        }
        return n;
    });
}

// `report` as the writer lays a report out: the header, then fields 9, 1,
// 8, 2, 7, 3, 4, 5 and 6.
void writeReport(TLCrashAsyncFile* file, const TLCrashReport& report) {
    // The eight header bytes must come before any field.
    static const char kMagic[] = {'t', 'l', 'c', 'r', 'a', 's', 'h', 1};
    file->append(kMagic, sizeof kMagic);
    if (report.uuid()) {
        const std::vector<std::uint8_t> uuid(report.uuid()->begin(), report.uuid()->end());
        // Field 9 holds a false flag as field 1 and the UUID's raw bytes as field 2.
        messageField(file, 9, [&](TLCrashAsyncFile* f) { return boolField(f, 1, false) + bytes(f, 2, uuid); });
    }
    const TLCrashReportSystemInfo& system = report.systemInfo();
    messageField(file, 1, [&](TLCrashAsyncFile* f) {
        // The build, field 5, is written between fields 2 and 3 and only when present.
        std::size_t n = enumeration(f, 1, system.operatingSystem()) + text(f, 2, system.operatingSystemVersion());
        if (system.operatingSystemBuild()) n += text(f, 5, *system.operatingSystemBuild());
        n += enumeration(f, 3, system.architecture());
        // A report with no timestamp is written with 0 in field 4.
        return n + int64Field(f, 4, system.timestamp() ? signedSeconds(*system.timestamp()) : 0);
    });
    if (const auto& machine = report.machineInfo()) {
        messageField(file, 8, [&](TLCrashAsyncFile* f) {
            std::size_t n = machine->modelName() ? text(f, 1, *machine->modelName()) : 0;
            if (machine->processorInfo()) n += processor(f, 2, *machine->processorInfo());
            // The counts are cast to 32 bits, so a negative count wraps to a large unsigned value.
            n += uint32Field(f, 3, static_cast<std::uint32_t>(machine->processorCount()));
            return n + uint32Field(f, 4, static_cast<std::uint32_t>(machine->logicalProcessorCount()));
        });
    }
    const TLCrashReportApplicationInfo& application = report.applicationInfo();
    messageField(file, 2, [&](TLCrashAsyncFile* f) {
        return text(f, 1, application.applicationIdentifier()) + text(f, 2, application.applicationVersion());
    });
    // Optional strings are left out when absent; the two IDs and the native flag are always
    // written.
    if (const auto& process = report.processInfo()) {
        messageField(file, 7, [&](TLCrashAsyncFile* f) {
            std::size_t n = process->processName() ? text(f, 1, *process->processName()) : 0;
            n += uint32Field(f, 2, static_cast<std::uint32_t>(process->processID()));
            if (process->processPath()) n += text(f, 3, *process->processPath());
            if (process->parentProcessName()) n += text(f, 4, *process->parentProcessName());
            n += uint32Field(f, 5, static_cast<std::uint32_t>(process->parentProcessID()));
            n += boolField(f, 6, process->native());
            if (process->processStartTime()) n += uint64Field(f, 7, unsignedSeconds(*process->processStartTime()));
            return n;
        });
    }
    // One field-3 message per thread, in the report's order, so the threads read back in the same
    // order; inside each thread the registers (field 4) come before the frames (field 2).
    for (const TLCrashReportThreadInfo& thread : report.threads()) {
        messageField(file, 3, [&](TLCrashAsyncFile* f) {
            std::size_t n = uint32Field(f, 1, static_cast<std::uint32_t>(thread.threadNumber())) +
                            boolField(f, 3, thread.crashed());
            for (const TLCrashReportRegisterInfo& r : thread.registers()) {
                n += messageField(f, 4, [&](TLCrashAsyncFile* g) {
                    return text(g, 1, r.registerName()) + uint64Field(g, 2, r.registerValue());
                });
            }
            for (const TLCrashReportStackFrameInfo& each : thread.stackFrames()) n += frame(f, 2, each);
            return n;
        });
    }
    for (const TLCrashReportBinaryImageInfo& image : report.images()) {
        messageField(file, 4, [&](TLCrashAsyncFile* f) {
            std::size_t n = uint64Field(f, 1, image.imageBaseAddress()) + uint64Field(f, 2, image.imageSize()) +
                            text(f, 3, image.imageName());
            // The image UUID is held as hex text and goes back as the raw bytes it spells.
            if (image.imageUUID()) n += bytes(f, 4, fromHex(*image.imageUUID()));
            if (image.codeType()) n += processor(f, 5, *image.codeType());
            return n;
        });
    }
    if (const auto& exception = report.exceptionInfo()) {
        messageField(file, 5, [&](TLCrashAsyncFile* f) {
            std::size_t n = text(f, 1, exception->exceptionName()) + text(f, 2, exception->exceptionReason());
            // Exception frames are written only when the list exists, so an absent list stays
            // distinct from an empty one only if the reader keeps that difference.
            if (exception->stackFrames())
                for (const TLCrashReportStackFrameInfo& each : *exception->stackFrames()) n += frame(f, 3, each);
            return n;
        });
    }
    const TLCrashReportSignalInfo& signal = report.signalInfo();
    // The signal message is always written; a Mach exception, when present, nests inside it as
    // field 4, with each code repeated as field 2.
    messageField(file, 6, [&](TLCrashAsyncFile* f) {
        std::size_t n = text(f, 1, signal.name()) + text(f, 2, signal.code()) + uint64Field(f, 3, signal.address());
        if (const auto& mach = report.machExceptionInfo()) {
            n += messageField(f, 4, [&](TLCrashAsyncFile* g) {
                std::size_t m = uint64Field(g, 1, mach->type());
                for (std::uint64_t code : mach->codes()) m += uint64Field(g, 2, code);
                return m;
            });
        }
        return n;
    });
}

// Everything a report holds, one value a line, so two reports compare.
std::string describe(const TLCrashReport& report) {
    // Strings are bracketed and absent optionals print "none", so an empty string ("[]") never
    // compares equal to a missing one.
    std::string out;
    const auto line = [&](const std::string& name, const std::string& value) { out += name + "=" + value + "\n"; };
    const auto number = [](auto value) { return std::to_string(value); };
    const auto date = [](const std::optional<pf::Date>& d) {
        if (!d) return std::string("none");
        char buffer[40];
        // Seventeen significant digits are enough to tell any two doubles apart, so dates compare
        // exactly.
        std::snprintf(buffer, sizeof buffer, "%.17g", d->secondsSince1970);
        return std::string(buffer);
    };
    const auto optionalText = [](const std::optional<std::string>& s) { return s ? "[" + *s + "]" : std::string("none"); };
    const auto processorText = [&](const std::optional<TLCrashReportProcessorInfo>& p) {
        return p ? number(p->typeEncoding()) + "/" + number(p->type()) + "/" + number(p->subtype()) : std::string("none");
    };
    const auto frames = [&](const std::vector<TLCrashReportStackFrameInfo>& list) {
        std::string all;
        for (const auto& f : list) {
            all += number(f.instructionPointer());
            if (f.symbolInfo())
                all += "<" + f.symbolInfo()->symbolName() + "@" + number(f.symbolInfo()->startAddress()) + "-" +
                       number(f.symbolInfo()->endAddress()) + ">";
            all += ",";
        }
        return all;
    };
    // The UUID bytes go on the first line, each followed by a dot; with no UUID that line is
    // empty.
    if (report.uuid())
        for (std::uint8_t b : *report.uuid()) out += number(b) + ".";
    out += "\n";
    const TLCrashReportSystemInfo& s = report.systemInfo();
    line("system", number(s.operatingSystem()) + " [" + s.operatingSystemVersion() + "] " +
                       optionalText(s.operatingSystemBuild()) + " " + number(s.architecture()) + " " + date(s.timestamp()));
    if (const auto& m = report.machineInfo())
        line("machine", optionalText(m->modelName()) + " " + processorText(m->processorInfo()) + " " +
                            number(m->processorCount()) + " " + number(m->logicalProcessorCount()));
    line("application", "[" + report.applicationInfo().applicationIdentifier() + "] [" +
                            report.applicationInfo().applicationVersion() + "]");
    if (const auto& p = report.processInfo())
        line("process", optionalText(p->processName()) + " " + number(p->processID()) + " " + optionalText(p->processPath()) +
                            " " + date(p->processStartTime()) + " " + optionalText(p->parentProcessName()) + " " +
                            number(p->parentProcessID()) + " " + number(p->native()));
    line("signal", "[" + report.signalInfo().name() + "] [" + report.signalInfo().code() + "] " +
                       number(report.signalInfo().address()));
    if (const auto& mach = report.machExceptionInfo()) {
        std::string codes;
        for (std::uint64_t c : mach->codes()) codes += number(c) + ",";
        line("mach", number(mach->type()) + " " + codes);
    }
    for (const TLCrashReportThreadInfo& t : report.threads()) {
        std::string registers;
        for (const auto& r : t.registers()) registers += "[" + r.registerName() + "]=" + number(r.registerValue()) + ",";
        line("thread", number(t.threadNumber()) + " " + number(t.crashed()) + " " + registers + " " + frames(t.stackFrames()));
    }
    for (const TLCrashReportBinaryImageInfo& i : report.images())
        line("image", processorText(i.codeType()) + " " + number(i.imageBaseAddress()) + " " + number(i.imageSize()) +
                          " [" + i.imageName() + "] " + optionalText(i.imageUUID()));
    if (const auto& e = report.exceptionInfo())
        line("exception", "[" + e->exceptionName() + "] [" + e->exceptionReason() + "] " +
                              (e->stackFrames() ? frames(*e->stackFrames()) : std::string("none")));
    return out;
}

}  // namespace

// Refused input only has to fail with the right code. Accepted input must format, then survive
// being written again and read back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pf::Error error;
    std::optional<TLCrashReport> report = TLCrashReport::create(pf::Data{std::vector<std::uint8_t>(data, data + size)}, &error);
    if (!report) {
        FUZZ_CHECK(error.code == 2);  // every refusal says the data is invalid
        return 0;
    }
    const std::string log = TLCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
    // Every formatted log has the binary images heading and names the signal as its exception
    // type, whatever the report holds.
    FUZZ_CHECK(log.find("Binary Images:\n") != std::string::npos);
    FUZZ_CHECK(log.find("Exception Type:  " + report->signalInfo().name() + "\n") != std::string::npos);

    // Written again by the crash-time encoder, read back, formatted again.
    const int fd = ::memfd_create("fuzz_crash_report", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    // A second descriptor onto the same memory file, kept for reading after the writer has
    // finished with fd.
    const int reading = ::dup(fd);
    {
        // The writer lives in its own scope so that it is closed and done before the bytes are
        // read back.
        TLCrashAsyncFile file(fd, 0);
        writeReport(&file, *report);
        FUZZ_CHECK(file.close());
    }
    std::vector<std::uint8_t> written;
    std::uint8_t buffer[65536];
    ssize_t n = 0;
    // pread at the running total reads from the file's start regardless of where the writer left
    // the shared offset; the loop ends on 0 at the end of the file or on -1.
    while ((n = ::pread(reading, buffer, sizeof buffer, static_cast<off_t>(written.size()))) > 0)
        written.insert(written.end(), buffer, buffer + n);
    ::close(reading);
    std::optional<TLCrashReport> again = TLCrashReport::create(pf::Data{written}, &error);
    // Prints why the rewritten bytes were refused before the check below aborts, so the kept input
    // comes with a reason.
    if (!again) std::fprintf(stderr, "the report written again does not read: %s\n", error.localizedDescription.c_str());
    FUZZ_CHECK(again);
    // Both the decoded contents and the formatted log must match the first read.
    FUZZ_CHECK(describe(*again) == describe(*report));
    FUZZ_CHECK(TLCrashReportTextFormatter::stringValueForCrashReport(*again, 0) == log);
    return 0;
}
