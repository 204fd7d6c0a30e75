/*
 * Builds a plain-text crash log from a decoded TLCrashReport, in a fixed order: header, system,
 * signal, optional uncaught exception with its backtrace, every thread's frames, the crashed
 * thread's registers, then the images. stringValueForCrashReport appends everything to one string
 * and calls formatStackFrame for each frame; formatReport only turns that string into bytes. The
 * code type that reportCodeType picks once per report sets every address and register width. Any
 * value the report lacks prints as kMissing.
 */
#include "crashreporter/TLCrashReportTextFormatter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace {

// Processor numbers the report may carry.
constexpr std::uint64_t kMachArm64 = 0x100000C;
constexpr std::uint64_t kMachX86_64 = 0x1000007;
constexpr std::uint64_t kMachX86 = 7;
constexpr std::uint64_t kMachArm = 12;
constexpr std::uint64_t kMachPowerPC = 18;
// Mach and ELF number the same processor differently, for example arm64 is 0x100000C under Mach
// but 183 under ELF, so every lookup checks the encoding before matching one of these numbers.
constexpr std::uint64_t kElfX86 = 3;      // EM_386
constexpr std::uint64_t kElfPowerPC = 20; // EM_PPC
constexpr std::uint64_t kElfArm = 40;     // EM_ARM
constexpr std::uint64_t kElfX86_64 = 62;  // EM_X86_64
constexpr std::uint64_t kElfArm64 = 183;  // EM_AARCH64

// Formats into a 128-byte stack buffer first. snprintf returns the full length it needed, so a
// longer result, say 200 characters, is formatted again into a 201-byte string and cut back to 200
// to drop the terminator. A negative return yields an empty string.
template <typename... Args>
std::string printf(const char* format, Args... args) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::string orMissing(const std::optional<std::string>& value) {
    return value ? *value : TLCrashReportTextFormatter::kMissing;
}

// "2024-03-01 12:30:05 +0000".
std::string dateDescription(const std::optional<pf::Date>& date) {
    if (!date) return TLCrashReportTextFormatter::kMissing;
    // Components are taken in UTC, which is why the offset is written as a fixed +0000.
    const pf::DateComponents c = pf::utcComponents(*date);
    return printf("%04d-%02d-%02d %02d:%02d:%02d +0000", c.year, c.month, c.day, c.hour, c.minute,
                  static_cast<int>(c.second));
}

std::string uuidString(const std::array<std::uint8_t, 16>& uuid) {
    std::string text;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, giving 8-4-4-4-12 groups of uppercase hex, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += printf("%02X", uuid[i]);
    }
    return text;
}

std::string operatingSystemName(std::int32_t os) {
    switch (os) {
    case TLCrashReportSystemInfo::OperatingSystemMacOSX:
    // iPhoneSimulator prints as "Mac OS X". OperatingSystemUnknown and out-of-range codes fall to
    // the default, printing, for example, "Unknown (3)".
    case TLCrashReportSystemInfo::OperatingSystemiPhoneSimulator: return "Mac OS X";
    case TLCrashReportSystemInfo::OperatingSystemiPhoneOS: return "iPhone OS";
    case TLCrashReportSystemInfo::OperatingSystemLinux: return "Linux";
    default: return printf("Unknown (%d)", os);
    }
}

// lp64 selects 16 hex digits for addresses and registers; otherwise 8 are used.
struct CodeType {
    std::string name;
    bool lp64 = true;
};

// The code type of an image's processor; none for one this log does not name.
std::optional<CodeType> codeTypeOf(const TLCrashReportProcessorInfo& processor) {
    // Returns none for an unknown encoding or an unlisted processor number, which lets
    // reportCodeType move on to the next image.
    if (processor.typeEncoding() == TLCrashReportProcessorInfo::TypeEncodingMach) {
        switch (processor.type()) {
        case kMachArm64: return CodeType{"ARM-64", true};
        case kMachX86_64: return CodeType{"X86-64", true};
        case kMachX86: return CodeType{"X86", false};
        case kMachArm: return CodeType{"ARM", false};
        case kMachPowerPC: return CodeType{"PPC", false};
        default: return std::nullopt;
        }
    }
    if (processor.typeEncoding() == TLCrashReportProcessorInfo::TypeEncodingELF) {
        switch (processor.type()) {
        case kElfArm64: return CodeType{"ARM-64", true};
        case kElfX86_64: return CodeType{"X86-64", true};
        case kElfX86: return CodeType{"X86", false};
        case kElfArm: return CodeType{"ARM", false};
        case kElfPowerPC: return CodeType{"PPC", false};
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

CodeType reportCodeType(const TLCrashReport& report) {
    // The first image, in report order, whose processor is named decides the code type; the
    // system's architecture is used only when no image qualifies.
    for (const TLCrashReportBinaryImageInfo& image : report.images())
        if (image.codeType())
            if (std::optional<CodeType> type = codeTypeOf(*image.codeType())) return *type;
    const std::int32_t architecture = report.systemInfo().architecture();
    switch (architecture) {
    case TLCrashReportSystemInfo::ArchitectureX86_32: return {"X86", false};
    case TLCrashReportSystemInfo::ArchitectureX86_64: return {"X86-64", true};
    case TLCrashReportSystemInfo::ArchitectureARMv6:
    case TLCrashReportSystemInfo::ArchitectureARMv7: return {"ARM", false};
    case TLCrashReportSystemInfo::ArchitecturePPC: return {"PPC", false};
    // ArchitecturePPC64, ArchitectureUnknown and out-of-range codes all land here and are treated
    // as 64-bit.
    default: return {printf("Unknown (%d)", architecture), true};
    }
}

std::string architectureName(const std::optional<TLCrashReportProcessorInfo>& codeType) {
    if (!codeType) return TLCrashReportTextFormatter::kMissing;
    const std::uint64_t type = codeType->type();
    const std::uint64_t subtype = codeType->subtype();
    if (codeType->typeEncoding() == TLCrashReportProcessorInfo::TypeEncodingMach) {
        switch (type) {
        // Only the Mach encoding reads the subtype. For arm64, subtype 0 prints "arm64" and 13
        // prints "armv8". For arm, subtypes 6, 9 and 11 print "armv6", "armv7" and "armv7s". Any
        // other subtype gets an "-unknown" name.
        case kMachArm64: return subtype == 0 ? "arm64" : subtype == 13 ? "armv8" : "arm64-unknown";
        case kMachX86_64: return "x86_64";
        case kMachX86: return "i386";
        case kMachArm: return subtype == 6 ? "armv6" : subtype == 9 ? "armv7" : subtype == 11 ? "armv7s" : "arm-unknown";
        case kMachPowerPC: return "powerpc";
        default: return TLCrashReportTextFormatter::kMissing;
        }
    }
    if (codeType->typeEncoding() == TLCrashReportProcessorInfo::TypeEncodingELF) {
        switch (type) {
        case kElfArm64: return "arm64";
        case kElfX86_64: return "x86_64";
        case kElfX86: return "i386";
        case kElfArm: return "arm";
        case kElfPowerPC: return "powerpc";
        default: return TLCrashReportTextFormatter::kMissing;
        }
    }
    return TLCrashReportTextFormatter::kMissing;
}

// `text` padded with blanks to `width` UTF-16 units (never cut).
std::string padded(const std::string& text, std::size_t width) {
    // Length is counted in UTF-16 units, not bytes. "libfoo.dylib" (12 units) gets 23 blanks to
    // reach 35, and text already 35 or longer is returned unchanged.
    const std::size_t length = pf::utf16Length(text);
    return length >= width ? text : text + std::string(width - length, ' ');
}

}  // namespace

// The stored textFormat_ is passed through, but stringValueForCrashReport ignores it; the string's
// bytes are copied as they are.
pf::Data TLCrashReportTextFormatter::formatReport(const TLCrashReport& report) const {
    const std::string text = stringValueForCrashReport(report, textFormat_);
    return pf::Data{std::vector<std::uint8_t>(text.begin(), text.end())};
}

std::string TLCrashReportTextFormatter::formatStackFrame(const TLCrashReportStackFrameInfo& frame, long frameIndex,
                                                         const TLCrashReport& report, bool lp64) {
    const std::uint64_t pc = frame.instructionPointer();
    std::string label = kMissing;
    std::uint64_t base = 0, offset = 0;
    if (const TLCrashReportBinaryImageInfo* image = report.imageForAddress(pc)) {
        label = pf::lastPathComponent(image->imageName());
        base = image->imageBaseAddress();
        offset = pc - base;
    }

    std::string suffix;
    if (const std::optional<TLCrashReportSymbolInfo>& symbol = frame.symbolInfo()) {
        std::string name = symbol->symbolName();
        // A name needs at least two characters, so a lone "_" is kept. Systems coded below
        // OperatingSystemUnknown drop the underscore. Linux keeps it without a warning. Any other
        // system keeps it and logs a warning for each such frame.
        if (name.size() >= 2 && name[0] == '_') {
            const std::int32_t os = report.systemInfo().operatingSystem();
            if (os < TLCrashReportSystemInfo::OperatingSystemUnknown) name.erase(0, 1);
            else if (os != TLCrashReportSystemInfo::OperatingSystemLinux)  // ELF symbols carry no prefix
                pf::log(pf::LogLevel::Warning, "Symbol prefix rules are unknown for this OS!");
        }
        // The offset is measured from the symbol's start, not the image's base, and is printed in
        // decimal: pc 0x1010 in a symbol starting at 0x1000 gives " + 16".
        suffix = name + printf(" + %lld", static_cast<long long>(pc - symbol->startAddress()));
    } else {
        suffix = printf("0x%llx + %lld", static_cast<unsigned long long>(base), static_cast<long long>(offset));
    }
    // Example: index 0, pc 0x1800 in /usr/lib/libfoo.dylib based at 0x1000, no symbol, lp64 gives
    // "0   " then "libfoo.dylib" padded to 35, then " 0x0000000000001800 0x1000 + 2048".
    return printf("%-4ld", frameIndex) + padded(label, 35) +
           printf(" 0x%0*llx ", lp64 ? 16 : 8, static_cast<unsigned long long>(pc)) + suffix + "\n";
}

// systemInfo, applicationInfo and signalInfo are dereferenced without checks. Machine and process
// info are optional, and each of their fields prints as kMissing when absent.
std::string TLCrashReportTextFormatter::stringValueForCrashReport(const TLCrashReport& report, std::int32_t) {
    const TLCrashReportSystemInfo& system = report.systemInfo();
    const CodeType codeType = reportCodeType(report);
    const std::optional<TLCrashReportProcessInfo>& process = report.processInfo();
    std::string text;

    text += "Incident Identifier: " + (report.uuid() ? uuidString(*report.uuid()) : std::string(kMissing)) + "\n";
    text += "CrashReporter Key:   TODO\n";
    const std::optional<TLCrashReportMachineInfo>& machine = report.machineInfo();
    text += "Hardware Model:      " + (machine ? orMissing(machine->modelName()) : std::string(kMissing)) + "\n";
    if (process) {
        text += "Process:         " + orMissing(process->processName()) + " [" +
                std::to_string(process->processID()) + "]\n";
        text += "Path:            " + orMissing(process->processPath()) + "\n";
    } else {
        text += std::string("Process:         ") + kMissing + " [" + kMissing + "]\n";
        text += std::string("Path:            ") + kMissing + "\n";
    }
    text += "Identifier:      " + report.applicationInfo().applicationIdentifier() + "\n";
    text += "Version:         " + report.applicationInfo().applicationVersion() + "\n";
    text += "Code Type:       " + codeType.name + "\n";
    if (process)
        text += "Parent Process:  " + orMissing(process->parentProcessName()) + " [" +
                std::to_string(process->parentProcessID()) + "]\n";
    else
        text += std::string("Parent Process:  ") + kMissing + " [" + kMissing + "]\n";
    text += "\n";

    text += "Date/Time:       " + dateDescription(system.timestamp()) + "\n";
    text += "OS Version:      " + operatingSystemName(system.operatingSystem()) + " " +
            system.operatingSystemVersion() + " (" + orMissing(system.operatingSystemBuild()) + ")\n";
    text += "Report Version:  104\n";
    text += "\n";

    const TLCrashReportSignalInfo& signal = report.signalInfo();
    text += "Exception Type:  " + signal.name() + "\n";
    text += "Exception Codes: " + signal.code() +
            printf(" at 0x%llx", static_cast<unsigned long long>(signal.address())) + "\n";
    // Only the first thread flagged crashed is named here; when no thread is flagged, the line is
    // left out.
    for (const TLCrashReportThreadInfo& thread : report.threads()) {
        if (thread.crashed()) {
            text += printf("Crashed Thread:  %ld\n", static_cast<long>(thread.threadNumber()));
            break;
        }
    }
    text += "\n";

    // The exception block appears only when the report has exception info, and its backtrace only
    // when there are frames, so an absent frame list and an empty one print the same.
    if (const std::optional<TLCrashReportExceptionInfo>& exception = report.exceptionInfo()) {
        text += "Application Specific Information:\n";
        text += "*** Terminating app due to uncaught exception '" + exception->exceptionName() + "', reason: '" +
                exception->exceptionReason() + "'\n";
        text += "\n";
        if (exception->stackFrames() && !exception->stackFrames()->empty()) {
            text += "Last Exception Backtrace:\n";
            long index = 0;
            for (const TLCrashReportStackFrameInfo& frame : *exception->stackFrames())
                text += formatStackFrame(frame, index++, report, codeType.lp64);
            text += "\n";
        }
    }

    // Every thread is printed. crashed ends up pointing at the last thread flagged crashed, and
    // the next section prints that thread's registers.
    const TLCrashReportThreadInfo* crashed = nullptr;
    for (const TLCrashReportThreadInfo& thread : report.threads()) {
        if (thread.crashed()) {
            text += printf("Thread %ld Crashed:\n", static_cast<long>(thread.threadNumber()));
            crashed = &thread;
        } else {
            text += printf("Thread %ld:\n", static_cast<long>(thread.threadNumber()));
        }
        long index = 0;
        for (const TLCrashReportStackFrameInfo& frame : thread.stackFrames())
            text += formatStackFrame(frame, index++, report, codeType.lp64);
        text += "\n";
    }

    if (crashed) {
        text += printf("Thread %ld crashed with ", static_cast<long>(crashed->threadNumber())) + codeType.name +
                " Thread State:\n";
        // Masking to the low 24 bits lets both 32-bit ARM (12) and arm64 (0x100000C & 0xffffff =
        // 12) match, so r12 becomes "ip" on either, but only when the machine's processor uses the
        // Mach encoding.
        const bool armNames = machine && machine->processorInfo() &&
                              machine->processorInfo()->typeEncoding() == TLCrashReportProcessorInfo::TypeEncodingMach &&
                              (machine->processorInfo()->type() & 0xffffff) == kMachArm;
        std::size_t column = 0;
        for (const TLCrashReportRegisterInfo& reg : crashed->registers()) {
            const std::string name = armNames && reg.registerName() == "r12" ? "ip" : reg.registerName();
            text += printf(codeType.lp64 ? "%6s: 0x%016llx " : "%6s: 0x%08llx ", name.c_str(),
                           static_cast<unsigned long long>(reg.registerValue()));
            // Four registers go on each line; with 6 registers, the second line holds 2 and is
            // closed by the check after the loop.
            if (++column == 4) {
                text += "\n";
                column = 0;
            }
        }
        if (column != 0) text += "\n";
        text += "\n";
    }

    text += "Binary Images:\n";
    // Images are sorted through pointers, which leaves the report untouched; the stable sort keeps
    // report order for equal bases.
    std::vector<const TLCrashReportBinaryImageInfo*> images;
    for (const TLCrashReportBinaryImageInfo& image : report.images()) images.push_back(&image);
    std::stable_sort(images.begin(), images.end(),
                     [](const auto* a, const auto* b) { return a->imageBaseAddress() < b->imageBaseAddress(); });
    const std::optional<std::string> processPath = process ? process->processPath() : std::nullopt;
    for (const TLCrashReportBinaryImageInfo* image : images) {
        const std::uint64_t base = image->imageBaseAddress();
        // The range is inclusive: base 0x1000 with size 0x2000 ends at 0x2fff, while a zero size
        // shows the base as its own end instead of wrapping below it.
        const std::uint64_t end = image->imageSize() == 0 ? base : base + image->imageSize() - 1;
        text += printf(codeType.lp64 ? "%#18llx - %#18llx " : "%#10llx - %#10llx ", static_cast<unsigned long long>(base),
                       static_cast<unsigned long long>(end));
        // "+" marks an image whose full path equals the process path; without process info, no
        // image is marked.
        text += (processPath && image->imageName() == *processPath) ? "+" : " ";
        text += pf::lastPathComponent(image->imageName()) + " " + architectureName(image->codeType()) + "  <" +
                orMissing(image->imageUUID()) + "> " + image->imageName() + "\n";
    }
    return text;
}
