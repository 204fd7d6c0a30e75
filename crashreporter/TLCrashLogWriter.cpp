#include "crashreporter/TLCrashLogWriter.h"

#include <elf.h>
#include <protobuf-c/protobuf-c.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <ctime>

#include "crashreporter/TLCrashAsync.h"
#include "crashreporter/TLCrashAsyncFile.h"
#include "crashreporter/TLCrashFieldEncoder.h"
#include "crashreporter/TLCrashFrameCursor.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashImageList.h"
#include "crashreporter/TLCrashImageSnapshot.h"
#include "crashreporter/TLCrashProcessInfo.h"
#include "crashreporter/TLCrashSignalNames.h"
#include "crashreporter/TLCrashThreadState.h"
#include "crashreporter/crash_report.pb-c.h"
#include "platform/crash/HostFacts.h"
#include "platform/crash/LoadedImages.h"
#include "platform/crash/ThreadList.h"
#include "platform/crash/ThreadSuspender.h"

using tlcrash::writeProtobufField;

namespace {

// The threads and images of the write in progress: too large for a
// handler's stack. Whoever sets gThreadsInUse owns both.
pf::crash::SuspendedThread gThreads[TLCrashLogWriter::kMaxThreads];
std::atomic<bool> gThreadsInUse{false};

// Made before any crash (initialize() asks for it first), never destroyed.
TLCrashImageSnapshot& snapshot() {
    static auto* images = new TLCrashImageSnapshot;
    return *images;
}

std::size_t uint32Field(TLCrashAsyncFile* file, std::uint32_t number, std::uint32_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_UINT32, &value);
}
std::size_t uint64Field(TLCrashAsyncFile* file, std::uint32_t number, std::uint64_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_UINT64, &value);
}
std::size_t int64Field(TLCrashAsyncFile* file, std::uint32_t number, std::int64_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_INT64, &value);
}
std::size_t enumField(TLCrashAsyncFile* file, std::uint32_t number, std::uint32_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_ENUM, &value);
}
std::size_t boolField(TLCrashAsyncFile* file, std::uint32_t number, bool value) {
    const std::uint8_t byte = value ? 1 : 0;
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_BOOL, &byte);
}
std::size_t stringField(TLCrashAsyncFile* file, std::uint32_t number, const char* value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_STRING, value);
}
std::size_t bytesField(TLCrashAsyncFile* file, std::uint32_t number, const void* data, std::size_t length) {
    const tlcrash::BytesValue value{length, data};
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_BYTES, &value);
}

// A nested message: its length from a counting pass of `body`, then (with a
// file) the body for real.
template <typename Body>
std::size_t messageField(TLCrashAsyncFile* file, std::uint32_t number, const Body& body) {
    const auto length = static_cast<std::uint32_t>(body(nullptr));
    const std::size_t header = writeProtobufField(file, number, PROTOBUF_C_TYPE_MESSAGE, &length);
    if (file) body(file);
    return header + length;
}

std::size_t stackFrame(TLCrashAsyncFile* file, std::uint64_t pc) {
    return messageField(file, 2, [&](TLCrashAsyncFile* f) { return uint64Field(f, 3, pc); });
}

std::size_t processor(TLCrashAsyncFile* file, std::uint32_t number, std::uint64_t type) {
    return messageField(file, number, [&](TLCrashAsyncFile* f) {
        return enumField(f, 1, TLCRASH__CRASH_REPORT__PROCESSOR__TYPE_ENCODING__TYPE_ENCODING_ELF) +
               uint64Field(f, 2, type) + uint64Field(f, 3, 0);
    });
}

// One thread's stack, walked once for both passes of its message.
struct ThreadWalk {
    bool haveRegisters = false;  // the crashed thread's first frame
    TLCrashThreadState registers;
    int frameCount = 0;
    std::uint64_t pcs[TLCrashLogWriter::kMaxFrames];
};

void walkThread(const TLCrashImageLookup* images, const TLCrashThreadState* state, bool crashed, ThreadWalk* walk) {
    walk->haveRegisters = false;
    walk->frameCount = 0;
    if (!state) return;
    TLCrashFrameCursor cursor(images, *state);
    if (cursor.next() != TLCrashFrameSuccess) return;
    if (crashed) {
        walk->registers = cursor.current();
        walk->haveRegisters = true;
    }
    const int pcRegister = state->pcRegister();
    for (int frame = 0; frame < TLCrashLogWriter::kMaxFrames; ++frame) {
        std::uint64_t pc = 0;
        if (cursor.getRegister(pcRegister, &pc) != TLCrashFrameSuccess) break;
        walk->pcs[walk->frameCount++] = pc;
        if (frame + 1 == TLCrashLogWriter::kMaxFrames || cursor.next() != TLCrashFrameSuccess) break;
    }
}

// One thread: its number, whether it crashed, the crashed thread's registers
// and every frame the walk found.
std::size_t threadBody(TLCrashAsyncFile* file, std::uint32_t number, bool crashed, const ThreadWalk& walk) {
    std::size_t n = uint32Field(file, 1, number) + boolField(file, 3, crashed);
    if (walk.haveRegisters) {
        const TLCrashThreadState& first = walk.registers;
        for (int reg = 0; reg < first.registerCount(); ++reg) {
            n += messageField(file, 4, [&](TLCrashAsyncFile* f) {
                return stringField(f, 1, first.registerName(reg)) +
                       uint64Field(f, 2, first.available(reg) ? first.get(reg) : 0);
            });
        }
    }
    for (int frame = 0; frame < walk.frameCount; ++frame) n += stackFrame(file, walk.pcs[frame]);
    return n;
}

void makeUuid(std::uint8_t* uuid) {
    if (::getrandom(uuid, 16, 0) != 16) {
        // No randomness to be had: the time and the process still tell
        // reports apart.
        const std::uint64_t a = static_cast<std::uint64_t>(::time(nullptr));
        const std::uint64_t b = static_cast<std::uint64_t>(::getpid());
        for (int i = 0; i < 8; ++i) {
            uuid[i] = static_cast<std::uint8_t>(a >> (8 * i));
            uuid[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
        }
    }
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);  // version 4
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);  // the RFC 4122 variant
}

}  // namespace

int TLCrashLogWriter::initialize(const std::string& applicationIdentifier, const std::string& applicationVersion,
                                 std::uint32_t symbolicationStrategy, bool userRequested) {
    snapshot();
    strategy_ = symbolicationStrategy;
    userRequested_ = userRequested;
    makeUuid(uuid_);
    applicationIdentifier_ = applicationIdentifier;
    applicationVersion_ = applicationVersion;

    const std::optional<TLCrashProcessInfo> process = TLCrashProcessInfo::currentProcessInfo();
    if (!process) return tlcrash::kInvalidArgument;
    processID_ = static_cast<std::uint32_t>(process->processID());
    processName_ = process->processName();
    startTime_ = static_cast<std::uint64_t>(process->startTime().seconds);
    processPath_ = pf::crash::executablePath();
    parentProcessID_ = static_cast<std::uint32_t>(process->parentProcessID());
    const std::optional<TLCrashProcessInfo> parent = TLCrashProcessInfo::create(process->parentProcessID());
    parentProcessName_ = parent ? parent->processName() : std::string();

    if (const std::optional<pf::crash::HostFacts> host = pf::crash::hostFacts()) {
        model_ = host->machine;
        processorCount_ = host->physicalProcessors;
        logicalProcessorCount_ = host->logicalProcessors;
        osVersion_ = host->release;
        osBuild_ = host->version;
    }
    // No translation layer runs programs here: every process is native.
    native_ = true;
    return tlcrash::kSuccess;
}

void TLCrashLogWriter::setException(const std::string& name, const std::string& reason,
                                    const std::vector<std::uint64_t>& frames) {
    assert(!hasException_.load() && "writer->uncaught_exception.has_exception == false");
    exceptionName_ = name;
    exceptionReason_ = reason;
    exceptionFrames_ = frames;
    hasException_.store(true, std::memory_order_seq_cst);
}

int TLCrashLogWriter::write(pid_t crashedThread, const TLCrashImageList* images, TLCrashAsyncFile* file,
                            const TLCrashThreadState* crashState, const TLCrashSignalRecord& signal,
                            const TLCrashWaitingThreads& waiting) {
    const pid_t self = tlcrash::currentThread();

    // Stop the other threads. A second write at the same time (a crash
    // during a live report) leaves them be and reports the crashed thread
    // only, with the image list as it stands.
    std::size_t threadCount = 0;
    const bool ownsThreads = !gThreadsInUse.exchange(true, std::memory_order_acq_rel);
    if (ownsThreads) {
        pid_t ids[kMaxThreads];
        threadCount = pf::crash::listThreads(ids, kMaxThreads);
        for (std::size_t i = 0; i < threadCount; ++i) {
            pf::crash::SuspendedThread& thread = gThreads[i];
            thread.tid = ids[i];
            thread.answered = false;
            thread.leaveAlone = (ids[i] == crashedThread && crashState) ||
                                (waiting.contextOf && waiting.contextOf(ids[i], waiting.data));
        }
        pf::crash::ThreadSuspender::suspend(gThreads, threadCount, self, kThreadAnswerMilliseconds);
    }

    if (images) images->setReading(true);
    // What is loaded now, as the loader has it (with the threads stopped, no
    // one loads or unloads meanwhile).
    const TLCrashImageLookup* lookup = images;
    TLCrashImageSnapshot* loaded = nullptr;
    if (images && ownsThreads) {
        loaded = &snapshot();
        loaded->take(*images);
        lookup = loaded;
    }

    static const char kMagic[] = {'t', 'l', 'c', 'r', 'a', 's', 'h', 1};
    file->append(kMagic, sizeof kMagic);

    messageField(file, 9, [&](TLCrashAsyncFile* f) {
        return boolField(f, 1, userRequested_) + bytesField(f, 2, uuid_, sizeof uuid_);
    });

    time_t now = ::time(nullptr);
    if (now == static_cast<time_t>(-1)) now = 0;
    messageField(file, 1, [&](TLCrashAsyncFile* f) {
        std::size_t n = enumField(f, 1, TLCRASH__CRASH_REPORT__SYSTEM_INFO__OPERATING_SYSTEM__LINUX);
        n += stringField(f, 2, osVersion_.c_str());
        n += stringField(f, 5, osBuild_.c_str());
        n += enumField(f, 3, TLCRASH__ARCHITECTURE__X86_64);
        n += int64Field(f, 4, static_cast<std::int64_t>(now));
        return n;
    });

    messageField(file, 8, [&](TLCrashAsyncFile* f) {
        std::size_t n = model_.empty() ? 0 : stringField(f, 1, model_.c_str());
        n += processor(f, 2, EM_X86_64);
        n += uint32Field(f, 3, processorCount_);
        n += uint32Field(f, 4, logicalProcessorCount_);
        return n;
    });

    messageField(file, 2, [&](TLCrashAsyncFile* f) {
        return stringField(f, 1, applicationIdentifier_.c_str()) + stringField(f, 2, applicationVersion_.c_str());
    });

    messageField(file, 7, [&](TLCrashAsyncFile* f) {
        std::size_t n = processName_.empty() ? 0 : stringField(f, 1, processName_.c_str());
        n += uint32Field(f, 2, processID_);
        if (!processPath_.empty()) n += stringField(f, 3, processPath_.c_str());
        if (!parentProcessName_.empty()) n += stringField(f, 4, parentProcessName_.c_str());
        n += uint32Field(f, 5, parentProcessID_);
        n += boolField(f, 6, native_);
        n += uint64Field(f, 7, startTime_);
        return n;
    });

    std::uint32_t number = 0;
    ThreadWalk walk;
    auto writeThread = [&](pid_t tid, const TLCrashThreadState* state) {
        const bool crashed = tid == crashedThread;
        const std::uint32_t thisNumber = number++;
        walkThread(lookup, state, crashed, &walk);
        messageField(file, 3, [&](TLCrashAsyncFile* f) { return threadBody(f, thisNumber, crashed, walk); });
    };
    if (ownsThreads) {
        for (std::size_t i = 0; i < threadCount; ++i) {
            const pf::crash::SuspendedThread& thread = gThreads[i];
            const void* context = nullptr;
            if (thread.tid == crashedThread && crashState) {
                writeThread(thread.tid, crashState);
            } else if (thread.tid == self) {
                continue;  // the thread that writes is not what is reported
            } else if (waiting.contextOf && (context = waiting.contextOf(thread.tid, waiting.data))) {
                const TLCrashThreadState state = TLCrashThreadState::fromSignalContext(context);
                writeThread(thread.tid, &state);
            } else if (thread.answered) {
                const TLCrashThreadState state = TLCrashThreadState::fromRegisters(thread.registers);
                writeThread(thread.tid, &state);
            } else {
                writeThread(thread.tid, nullptr);  // it did not answer: no registers, no frames
            }
        }
    } else if (crashState) {
        writeThread(crashedThread, crashState);
    }

    auto writeImage = [&](const TLCrashImage& image) {
        messageField(file, 4, [&](TLCrashAsyncFile* f) {
            std::size_t n = uint64Field(f, 1, image.headerAddress());
            n += uint64Field(f, 2, image.textSize());
            n += stringField(f, 3, image.name());
            if (image.buildIdLength() > 0) n += bytesField(f, 4, image.buildId(), image.buildIdLength());
            n += processor(f, 5, image.machine());
            return n;
        });
    };
    if (loaded) {
        for (std::size_t i = 0; i < loaded->count(); ++i) writeImage(loaded->image(i));
    } else if (images) {
        for (const TLCrashImageList::Node* node = images->next(nullptr); node; node = images->next(node))
            writeImage(*node->value);
    }
    if (images) images->setReading(false);

    if (hasException_.load(std::memory_order_seq_cst)) {
        messageField(file, 5, [&](TLCrashAsyncFile* f) {
            std::size_t n = stringField(f, 1, exceptionName_.c_str()) + stringField(f, 2, exceptionReason_.c_str());
            std::size_t count = exceptionFrames_.size();
            if (count > static_cast<std::size_t>(kMaxFrames)) count = kMaxFrames;
            for (std::size_t i = 0; i < count; ++i)
                n += messageField(f, 3, [&](TLCrashAsyncFile* g) { return uint64Field(g, 3, exceptionFrames_[i]); });
            return n;
        });
    }

    char signalBuffer[tlcrash::kUnknownNameSize];
    char codeBuffer[tlcrash::kUnknownNameSize];
    const char* signalName = tlcrash::signalName(signal.signal, signalBuffer);
    const char* codeName = tlcrash::signalCodeName(signal.signal, signal.code, codeBuffer);
    messageField(file, 6, [&](TLCrashAsyncFile* f) {
        std::size_t n = stringField(f, 1, signalName) + stringField(f, 2, codeName) + uint64Field(f, 3, signal.address);
        if (const TLCrashMachException* mach = signal.machException) {
            n += messageField(f, 4, [&](TLCrashAsyncFile* g) {
                std::size_t m = uint64Field(g, 1, mach->type);
                for (std::size_t i = 0; i < mach->count; ++i) m += uint64Field(g, 2, mach->codes[i]);
                return m;
            });
        }
        return n;
    });

    if (ownsThreads) {
        pf::crash::ThreadSuspender::resume();
        gThreadsInUse.store(false, std::memory_order_release);
    }
    return tlcrash::kSuccess;
}
