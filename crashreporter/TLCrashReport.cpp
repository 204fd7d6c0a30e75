/*
 * Turns a saved crash log back into a TLCrashReport. create() checks the eight-byte header (the
 * text "tlcrash" then version byte 1), unpacks the rest with protobuf-c, then runs
 * TLCrashReportDecoding's extractors in a fixed order, each copying one section into the report's
 * optional fields. System, application, signal, thread and image sections fail the whole decode
 * when absent or missing a required field; machine, process, Mach exception and exception sections
 * are decoded only when present. Every failure is a CrashReportInvalid error handed back through
 * the optional out-parameter. FreeReport frees the unpacked message however create() returns.
 */
#include "crashreporter/TLCrashReport.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "crashreporter/TLCrashReporterError.h"
#include "crashreporter/crash_report.pb-c.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"

namespace {

using Report = Tlcrash__CrashReport;

// The decoder's failures: code 2, in the user's language when the bundle
// has the text.
pf::Error invalid(const char* message) {
    return tlCrashError(TLCrashReporterErrorCrashReportInvalid, pf::Bundle::main().localizedString(message, ""));
}
// The two that are used as they stand.
pf::Error invalidPlain(const char* message) { return tlCrashError(TLCrashReporterErrorCrashReportInvalid, message); }

// Deleter that lets unique_ptr free the unpacked message with protobuf-c's own function; the null
// allocator picks the library's default, the same one unpack is given.
struct FreeReport {
    void operator()(Report* report) const { tlcrash__crash_report__free_unpacked(report, nullptr); }
};

// A null C string, which is how an unset string field arrives, becomes nullopt, so absent and
// empty stay distinct.
std::optional<std::string> optionalString(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// An enum field's number as the report holds it. The unpacker keeps any
// number a writer put there; one this reader does not know may lie outside
// what the C enum can hold, so it is not read as the enum but kept as it
// stands. Copied as bytes: std::bit_cast, with this compiler, loads it as
// the enum all the same.
template <typename Enum>
std::int32_t enumNumber(const Enum& field) {
    // The copy below covers exactly the enum's storage only because that storage is four bytes.
    static_assert(sizeof(Enum) == sizeof(std::int32_t));
    std::int32_t number = 0;
    std::memcpy(&number, &field, sizeof number);
    return number;
}

}  // namespace

// The extractors, one per section, each failing with the message that
// names what is missing.
struct TLCrashReportDecoding {
    using Result = std::optional<pf::Error>;

    // os_version is the only field required here. A timestamp of 0 is treated as unset, so the
    // report then carries no date.
    static Result systemInfo(const Report& r, TLCrashReport& out) {
        const Tlcrash__CrashReport__SystemInfo* s = r.system_info;
        if (!s) return invalid("Crash report is missing System Information section");
        if (!s->os_version) return invalid("Crash report is missing System Information OS version field");
        std::optional<pf::Date> timestamp;
        if (s->timestamp != 0) timestamp = pf::Date{static_cast<double>(s->timestamp)};
        out.systemInfo_.emplace(enumNumber(s->operating_system), s->os_version, optionalString(s->os_build),
                                enumNumber(s->architecture), timestamp);
        return std::nullopt;
    }

    static Result processorInfo(const Tlcrash__CrashReport__Processor* p,
                                std::optional<TLCrashReportProcessorInfo>& out) {
        if (!p) return invalid("Crash report is missing processor info section");
        out.emplace(enumNumber(p->encoding), p->type, p->subtype);
        return std::nullopt;
    }

    static Result machineInfo(const Report& r, TLCrashReport& out) {
        const Tlcrash__CrashReport__MachineInfo* m = r.machine_info;
        if (!m) return invalid("Crash report is missing Machine Information section");
        std::optional<TLCrashReportProcessorInfo> processor;
        // A machine section without a processor message is valid; processor then stays nullopt.
        if (m->processor)
            if (Result e = processorInfo(m->processor, processor)) return e;
        out.machineInfo_.emplace(optionalString(m->model), processor, m->processor_count, m->logical_processor_count);
        return std::nullopt;
    }

    // Identifier and version are both required; a missing one fails the whole decode.
    static Result applicationInfo(const Report& r, TLCrashReport& out) {
        const Tlcrash__CrashReport__ApplicationInfo* a = r.application_info;
        if (!a) return invalid("Crash report is missing Application Information section");
        if (!a->identifier) return invalid("Crash report is missing Application Information app identifier field");
        if (!a->version) return invalid("Crash report is missing Application Information app version field");
        out.applicationInfo_.emplace(a->identifier, a->version);
        return std::nullopt;
    }

    static Result processInfo(const Report& r, TLCrashReport& out) {
        const Tlcrash__CrashReport__ProcessInfo* p = r.process_info;
        if (!p) return invalid("Crash report is missing Process Information section");
        std::optional<pf::Date> start;
        // Unlike the system timestamp, a start time is kept even when it is 0, because
        // has_start_time tells set from unset.
        if (p->has_start_time) start = pf::Date{static_cast<double>(p->start_time)};
        out.processInfo_.emplace(optionalString(p->process_name), p->process_id, optionalString(p->process_path), start,
                                 optionalString(p->parent_process_name), p->parent_process_id, p->native != 0);
        return std::nullopt;
    }

    static Result symbolInfo(const Tlcrash__CrashReport__Symbol* s, std::optional<TLCrashReportSymbolInfo>& out) {
        if (!s || !s->name) return invalid("Crash report is missing symbol information");
        // A missing end address reads as 0.
        out.emplace(s->name, s->start_address, s->has_end_address ? s->end_address : 0);
        return std::nullopt;
    }

    static Result stackFrame(const Tlcrash__CrashReport__Thread__StackFrame* f,
                             std::vector<TLCrashReportStackFrameInfo>& out) {
        if (!f) return invalid("Crash report is missing stack frame information");
        std::optional<TLCrashReportSymbolInfo> symbol;
        if (f->symbol)
            if (Result e = symbolInfo(f->symbol, symbol)) return e;
        out.emplace_back(f->pc, symbol);
        return std::nullopt;
    }

    // At least one thread is required. Frames and registers keep the report's order, and the first
    // invalid frame or nameless register fails the whole report, not just its thread.
    static Result threads(const Report& r, TLCrashReport& out) {
        if (r.n_threads == 0) return invalid("Crash report is missing thread state information");
        for (std::size_t i = 0; i < r.n_threads; ++i) {
            const Tlcrash__CrashReport__Thread* t = r.threads[i];
            std::vector<TLCrashReportStackFrameInfo> frames;
            for (std::size_t j = 0; j < t->n_frames; ++j)
                if (Result e = stackFrame(t->frames[j], frames)) return e;
            std::vector<TLCrashReportRegisterInfo> registers;
            for (std::size_t j = 0; j < t->n_registers; ++j) {
                const Tlcrash__CrashReport__Thread__RegisterValue* reg = t->registers[j];
                // This message and the one for image names are passed on without localization.
                if (!reg->name) return invalidPlain("Missing register name in register value");
                registers.emplace_back(reg->name, reg->value);
            }
            out.threads_.emplace_back(t->thread_number, std::move(frames), t->crashed != 0, std::move(registers));
        }
        return std::nullopt;
    }

    static Result images(const Report& r, TLCrashReport& out) {
        // At least one binary image is required.
        if (r.n_binary_images == 0) return invalid("Crash report is missing binary image information");
        for (std::size_t i = 0; i < r.n_binary_images; ++i) {
            const Tlcrash__CrashReport__BinaryImage* image = r.binary_images[i];
            if (!image->name) return invalidPlain("Missing image name in image record");
            std::optional<std::vector<std::uint8_t>> uuid;
            // A uuid field that is set but empty is recorded as no uuid.
            if (image->has_uuid && image->uuid.len != 0)
                uuid.emplace(image->uuid.data, image->uuid.data + image->uuid.len);
            std::optional<TLCrashReportProcessorInfo> codeType;
            if (image->code_type)
                if (Result e = processorInfo(image->code_type, codeType)) return e;
            out.images_.emplace_back(codeType, image->base_address, image->size, image->name, uuid);
        }
        return std::nullopt;
    }

    static Result exceptionInfo(const Report& r, TLCrashReport& out) {
        const Tlcrash__CrashReport__Exception* e = r.exception;
        if (!e) return invalid("Crash report is missing Exception Information section");
        if (!e->name) return invalid("Crash report is missing exception name field");
        if (!e->reason) return invalid("Crash report is missing exception reason field");
        // With no frames the exception is built without a frame list, rather than with an empty
        // one.
        if (e->n_frames == 0) {
            out.exceptionInfo_.emplace(e->name, e->reason);
            return std::nullopt;
        }
        std::vector<TLCrashReportStackFrameInfo> frames;
        for (std::size_t i = 0; i < e->n_frames; ++i)
            if (Result failure = stackFrame(e->frames[i], frames)) return failure;
        out.exceptionInfo_.emplace(e->name, e->reason, std::move(frames));
        return std::nullopt;
    }

    static Result signalInfo(const Report& r, TLCrashReport& out) {
        const Tlcrash__CrashReport__Signal* s = r.signal;
        if (!s) return invalid("Crash report is missing Signal Information section");
        if (!s->name) return invalid("Crash report is missing signal name field");
        if (!s->code) return invalid("Crash report is missing signal code field");
        out.signalInfo_.emplace(s->name, s->code, s->address);
        return std::nullopt;
    }

    static Result machExceptionInfo(const Report& r, TLCrashReport& out) {
        const Tlcrash__CrashReport__Signal__MachException* m = r.signal ? r.signal->mach_exception : nullptr;
        if (!m) return invalid("Crash report is missing Mach Exception Information section");
        // Codes are capped below 256: 255 codes pass and 256 fail.
        if (m->n_codes >= 256) return invalid("Crash report includes too many Mach Exception codes");
        out.machExceptionInfo_.emplace(m->type, std::vector<std::uint64_t>(m->codes, m->codes + m->n_codes));
        return std::nullopt;
    }
};

std::optional<TLCrashReport> TLCrashReport::create(const pf::Data& data, pf::Error* error) {
    // Stores the error only when the caller gave somewhere to put it; the result is nullopt either
    // way.
    auto fail = [&](pf::Error e) -> std::optional<TLCrashReport> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    const std::vector<std::uint8_t>& bytes = data.bytes;
    // At least nine bytes are needed: seven for "tlcrash", one for the version and one or more for
    // the message.
    if (bytes.size() <= 8) return fail(invalid("Could not decode truncated crash log"));
    if (std::memcmp(bytes.data(), "tlcrash", 7) != 0) return fail(invalid("Could not decode invalid crash log header"));
    if (bytes[7] != 1)
        return fail(tlCrashError(
            TLCrashReporterErrorCrashReportInvalid,
            pf::format(pf::Bundle::main().localizedString("Could not decode unsupported crash report version: %d", ""),
                       static_cast<int>(bytes[7]))));

    // The message starts right after the header. Protobuf-c returns null on any decoding failure,
    // which is reported without detail.
    std::unique_ptr<Report, FreeReport> report(tlcrash__crash_report__unpack(nullptr, bytes.size() - 8, bytes.data() + 8));
    if (!report) return fail(invalid("An unknown error occured decoding the crash report"));

    TLCrashReport decoded;
    if (const Tlcrash__CrashReport__ReportInfo* info = report->report_info; info && info->has_uuid) {
        // The report uuid is optional, but when present it must be exactly 16 bytes to fill the
        // fixed array.
        if (info->uuid.len != 16) return fail(invalid("Report UUID value is not a standard 16 bytes"));
        std::array<std::uint8_t, 16> uuid{};
        std::memcpy(uuid.data(), info->uuid.data, 16);
        decoded.uuid_ = uuid;
    }

    using D = TLCrashReportDecoding;
    const Report& r = *report;
    // Each step runs only while nothing has failed, so the error returned is the first in this
    // order: system, machine, application, process, signal, Mach exception, threads, images,
    // exception. Optional sections are skipped when their pointer is null, which also keeps
    // machExceptionInfo from seeing a null signal.
    std::optional<pf::Error> failure = D::systemInfo(r, decoded);
    if (!failure && r.machine_info) failure = D::machineInfo(r, decoded);
    if (!failure) failure = D::applicationInfo(r, decoded);
    if (!failure && r.process_info) failure = D::processInfo(r, decoded);
    if (!failure) failure = D::signalInfo(r, decoded);
    if (!failure && r.signal && r.signal->mach_exception) failure = D::machExceptionInfo(r, decoded);
    if (!failure) failure = D::threads(r, decoded);
    if (!failure) failure = D::images(r, decoded);
    if (!failure && r.exception) failure = D::exceptionInfo(r, decoded);
    if (failure) return fail(std::move(*failure));
    return decoded;
}

// Returns the first image, in report order, whose half-open range [base, base + size) holds the
// address, or null when none does. Testing address - base < size avoids overflowing base + size.
// For example, with base 0x1000 and size 0x200, 0x11FF matches and 0x1200 does not.
const TLCrashReportBinaryImageInfo* TLCrashReport::imageForAddress(std::uint64_t address) const {
    for (const TLCrashReportBinaryImageInfo& image : images_)
        if (image.imageBaseAddress() <= address && address - image.imageBaseAddress() < image.imageSize())
            return &image;
    return nullptr;
}
