/*
 * Turns a field-by-field ReportSpec into a packed crash report without using the report writer.
 * packReport() builds a tree of protobuf-c structures on the stack whose strings, byte buffers,
 * arrays and sub-messages all live in an Arena, and the arena must outlive the
 * tlcrash__crash_report__pack() call. Optional parts of the spec become optional sub-messages or
 * has_ flags. The output is an 8-byte header ("tlcrash" followed by the version byte 1) followed
 * by the packed message. typicalReport() supplies a small sample spec that tests can adjust.
 */
#include "tests/crashreporter/ReportBuilder.h"

#include <cstring>
#include <deque>
#include <memory>

#include "crashreporter/crash_report.pb-c.h"

namespace tabulink::test {
namespace {

// Owns everything the protobuf-c structures point to while they are packed.
struct Arena {
    // Deques, because push_back on a deque leaves existing elements in place, so pointers already
    // handed to the message stay valid as more are added.
    std::deque<std::string> strings;
    std::deque<std::vector<std::uint8_t>> bytes;
    std::deque<std::vector<std::uint64_t>> words;
    // Type-erased owners of messages and pointer arrays. Only the shared_ptr handles move when
    // this vector grows, never the objects they own.
    std::vector<std::shared_ptr<void>> objects;

    // Stores a copy of `s` and returns a pointer into that stored copy, which lives as long as the
    // arena.
    char* text(const std::string& s) {
        strings.push_back(s);
        return strings.back().data();
    }
    // Copies `init`, normally a protobuf-c INIT value, into an object owned by the arena and
    // returns a raw pointer to it.
    template <typename T>
    T* make(const T& init) {
        auto p = std::make_shared<T>(init);
        objects.push_back(p);
        return p.get();
    }
    // Allocates `n` null pointers that the caller fills in. When n is 0 the result is a valid
    // empty array, matching a count of 0.
    template <typename T>
    T** array(std::size_t n) {
        auto p = std::shared_ptr<T*[]>(new T*[n]());
        objects.push_back(p);
        return p.get();
    }
};

// Puts any number into an enum field, as a writer of a later version
// might: a number outside the C enum's range is not converted to it.
template <typename Enum>
void setNumber(Enum& field, std::int32_t number) {
    // memcpy writes the raw 32-bit number, so values with no enumerator arrive in the packed
    // message unchanged.
    static_assert(sizeof(Enum) == sizeof number);
    std::memcpy(&field, &number, sizeof number);
}

Tlcrash__CrashReport__Processor* processor(Arena& arena, const ReportSpec::Processor& p) {
    auto* m = arena.make<Tlcrash__CrashReport__Processor>(TLCRASH__CRASH_REPORT__PROCESSOR__INIT);
    // With has_encoding set, the encoding is packed even when it equals the field's default.
    m->has_encoding = 1;
    setNumber(m->encoding, p.encoding);
    m->type = p.type;
    m->subtype = p.subtype;
    return m;
}

// Only the program counter is set. A symbol can be attached later by packReport().
Tlcrash__CrashReport__Thread__StackFrame* frame(Arena& arena, std::uint64_t pc) {
    auto* f = arena.make<Tlcrash__CrashReport__Thread__StackFrame>(TLCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT);
    f->pc = pc;
    return f;
}

}  // namespace

pf::Data packReport(const ReportSpec& spec) {
    Arena arena;
    Tlcrash__CrashReport report = TLCRASH__CRASH_REPORT__INIT;

    // Each optional section is built only when the spec asks for it, while application_info is
    // always present.
    if (spec.systemInfo) {
        auto* s = arena.make<Tlcrash__CrashReport__SystemInfo>(TLCRASH__CRASH_REPORT__SYSTEM_INFO__INIT);
        s->has_operating_system = 1;
        setNumber(s->operating_system, spec.operatingSystem);
        s->os_version = arena.text(spec.osVersion);
        if (spec.osBuild) s->os_build = arena.text(*spec.osBuild);
        setNumber(s->architecture, spec.architecture);
        s->timestamp = spec.timestamp;
        report.system_info = s;
    }
    if (spec.machineInfo) {
        auto* m = arena.make<Tlcrash__CrashReport__MachineInfo>(TLCRASH__CRASH_REPORT__MACHINE_INFO__INIT);
        if (spec.model) m->model = arena.text(*spec.model);
        if (spec.machineProcessor) m->processor = processor(arena, *spec.machineProcessor);
        m->processor_count = spec.processorCount;
        m->logical_processor_count = spec.logicalProcessorCount;
        report.machine_info = m;
    }
    auto* app = arena.make<Tlcrash__CrashReport__ApplicationInfo>(TLCRASH__CRASH_REPORT__APPLICATION_INFO__INIT);
    app->identifier = arena.text(spec.applicationIdentifier);
    app->version = arena.text(spec.applicationVersion);
    report.application_info = app;

    // native is always set to 1. start_time is marked present only when the spec gives a value.
    if (spec.processInfo) {
        auto* p = arena.make<Tlcrash__CrashReport__ProcessInfo>(TLCRASH__CRASH_REPORT__PROCESS_INFO__INIT);
        if (spec.processName) p->process_name = arena.text(*spec.processName);
        p->process_id = spec.processID;
        if (spec.processPath) p->process_path = arena.text(*spec.processPath);
        if (spec.parentProcessName) p->parent_process_name = arena.text(*spec.parentProcessName);
        p->parent_process_id = spec.parentProcessID;
        p->native = 1;
        if (spec.startTime) {
            p->has_start_time = 1;
            p->start_time = *spec.startTime;
        }
        report.process_info = p;
    }

    report.n_threads = spec.threads.size();
    report.threads = arena.array<Tlcrash__CrashReport__Thread>(spec.threads.size());
    for (std::size_t i = 0; i < spec.threads.size(); ++i) {
        const ReportSpec::Thread& t = spec.threads[i];
        auto* m = arena.make<Tlcrash__CrashReport__Thread>(TLCRASH__CRASH_REPORT__THREAD__INIT);
        m->thread_number = t.number;
        m->crashed = t.crashed;
        m->n_frames = t.frames.size();
        m->frames = arena.array<Tlcrash__CrashReport__Thread__StackFrame>(t.frames.size());
        for (std::size_t j = 0; j < t.frames.size(); ++j) m->frames[j] = frame(arena, t.frames[j]);
        // Symbols with a different thread index, or a frame index past this thread's frames, are
        // skipped. If two symbols name the same frame, the later one replaces the earlier.
        for (const ReportSpec::Symbol& symbol : spec.symbols) {
            if (symbol.thread != i || symbol.frame >= t.frames.size()) continue;
            auto* s = arena.make<Tlcrash__CrashReport__Symbol>(TLCRASH__CRASH_REPORT__SYMBOL__INIT);
            s->name = arena.text(symbol.name);
            s->start_address = symbol.start;
            m->frames[symbol.frame]->symbol = s;
        }
        m->n_registers = t.registers.size();
        m->registers = arena.array<Tlcrash__CrashReport__Thread__RegisterValue>(t.registers.size());
        for (std::size_t j = 0; j < t.registers.size(); ++j) {
            auto* r = arena.make<Tlcrash__CrashReport__Thread__RegisterValue>(
                TLCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT);
            r->name = arena.text(t.registers[j].first);
            r->value = t.registers[j].second;
            m->registers[j] = r;
        }
        report.threads[i] = m;
    }

    report.n_binary_images = spec.images.size();
    report.binary_images = arena.array<Tlcrash__CrashReport__BinaryImage>(spec.images.size());
    for (std::size_t i = 0; i < spec.images.size(); ++i) {
        const ReportSpec::Image& image = spec.images[i];
        auto* m = arena.make<Tlcrash__CrashReport__BinaryImage>(TLCRASH__CRASH_REPORT__BINARY_IMAGE__INIT);
        m->base_address = image.base;
        m->size = image.size;
        m->name = arena.text(image.name);
        if (image.uuid) {
            // The uuid bytes are copied into the arena, and the message points at that copy.
            arena.bytes.push_back(*image.uuid);
            m->has_uuid = 1;
            m->uuid.len = image.uuid->size();
            m->uuid.data = arena.bytes.back().data();
        }
        if (image.codeType) m->code_type = processor(arena, *image.codeType);
        report.binary_images[i] = m;
    }

    if (spec.exception) {
        auto* e = arena.make<Tlcrash__CrashReport__Exception>(TLCRASH__CRASH_REPORT__EXCEPTION__INIT);
        e->name = arena.text(spec.exception->name);
        e->reason = arena.text(spec.exception->reason);
        e->n_frames = spec.exception->frames.size();
        e->frames = arena.array<Tlcrash__CrashReport__Thread__StackFrame>(e->n_frames);
        for (std::size_t j = 0; j < e->n_frames; ++j) e->frames[j] = frame(arena, spec.exception->frames[j]);
        report.exception = e;
    }

    if (spec.signal) {
        auto* s = arena.make<Tlcrash__CrashReport__Signal>(TLCRASH__CRASH_REPORT__SIGNAL__INIT);
        s->name = arena.text(spec.signalName);
        s->code = arena.text(spec.signalCode);
        s->address = spec.faultAddress;
        if (spec.machCodes) {
            auto* m = arena.make<Tlcrash__CrashReport__Signal__MachException>(
                TLCRASH__CRASH_REPORT__SIGNAL__MACH_EXCEPTION__INIT);
            m->type = 1;
            // The codes are copied into the arena, as uuids are.
            arena.words.push_back(*spec.machCodes);
            m->n_codes = spec.machCodes->size();
            m->codes = arena.words.back().data();
            s->mach_exception = m;
        }
        report.signal = s;
    }

    if (spec.reportUuid) {
        auto* info = arena.make<Tlcrash__CrashReport__ReportInfo>(TLCRASH__CRASH_REPORT__REPORT_INFO__INIT);
        arena.bytes.push_back(*spec.reportUuid);
        info->has_uuid = 1;
        info->uuid.len = spec.reportUuid->size();
        info->uuid.data = arena.bytes.back().data();
        report.report_info = info;
    }

    pf::Data data;
    // 8-byte header: the seven letters, then version 1.
    data.bytes = {'t', 'l', 'c', 'r', 'a', 's', 'h', 1};
    const std::size_t size = tlcrash__crash_report__get_packed_size(&report);
    // The packed message follows the header: a 120-byte message makes a 128-byte file.
    data.bytes.resize(8 + size);
    tlcrash__crash_report__pack(&report, data.bytes.data() + 8);
    return data;
}

// Two threads: thread 0 crashed with three frames and five registers, and thread 1 has one frame.
// The first two frames of thread 0 lie in the first image (offsets 0x1130 and 0x1180, within its
// 0x2000 bytes). The other two frames lie in the second image, which covers 0x200000 bytes from
// its base and has no uuid.
ReportSpec typicalReport() {
    ReportSpec spec;
    ReportSpec::Thread crashed;
    crashed.number = 0;
    crashed.crashed = true;
    crashed.frames = {0x555555554000 + 0x1130, 0x555555554000 + 0x1180, 0x7ffff7c29d90};
    crashed.registers = {{"rax", 1}, {"rdx", 2}, {"rcx", 3}, {"rbx", 4}, {"rsi", 5}};
    spec.threads.push_back(crashed);
    ReportSpec::Thread other;
    other.number = 1;
    other.frames = {0x7ffff7c91117};
    spec.threads.push_back(other);
    spec.images.push_back({0x555555554000, 0x2000, "/opt/tabulink/tabulink",
                           std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}, ReportSpec::Processor{}});
    spec.images.push_back({0x7ffff7c00000, 0x200000, "/usr/lib/x86_64-linux-gnu/libc.so.6", std::nullopt,
                           ReportSpec::Processor{}});
    // A 16-byte report uuid stored in report_info.
    spec.reportUuid = std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0x4d, 0xef,
                                                0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    return spec;
}

}  // namespace tabulink::test
