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

using tlcrash::boolField;
using tlcrash::bytesField;
using tlcrash::enumField;
using tlcrash::int64Field;
using tlcrash::messageField;
using tlcrash::stringField;
using tlcrash::uint32Field;
using tlcrash::uint64Field;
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

std::size_t stackFrame(TLCrashAsyncFile* file, std::uint64_t pc) {
    return messageField(file, 2, [&](TLCrashAsyncFile* f) { return uint64Field(f, 3, pc); });
}

std::size_t processor(TLCrashAsyncFile* file, std::uint32_t number, std::uint64_t type) {
    return messageField(file, number, [&](TLCrashAsyncFile* f) {
        return enumField(f, 1, TLCRASH__CRASH_REPORT__PROCESSOR__TYPE_ENCODING__TYPE_ENCODING_ELF) +
               uint64Field(f, 2, type) + uint64Field(f, 3, 0);
    });
}

// One thread's stack, walked once for the passes of its message: the
// innermost frames and the outermost ones, so a deep stack keeps where it
// faulted and where it began.
struct ThreadWalk {
    bool haveRegisters = false;  // the crashed thread's first frame
    TLCrashThreadState registers;
    int innerCount = 0;
    std::uint64_t total = 0;  // frames walked
    std::uint64_t inner[TLCrashLogWriter::kInnerFrames];
    // The frames walked past the inner ones, as a ring: the last of them
    // are the outermost.
    std::uint64_t outer[TLCrashLogWriter::kOuterFrames];

    int outerCount() const {
        const std::uint64_t past = total - static_cast<std::uint64_t>(innerCount);
        return past < TLCrashLogWriter::kOuterFrames ? static_cast<int>(past) : TLCrashLogWriter::kOuterFrames;
    }
    // The i-th of the outermost frames, outermost last.
    std::uint64_t outerAt(int i) const {
        const std::uint64_t frame = total - static_cast<std::uint64_t>(outerCount() - i);
        return outer[(frame - TLCrashLogWriter::kInnerFrames) % TLCrashLogWriter::kOuterFrames];
    }
};

// Which of a walk's frames a thread's message holds: the first `inner`
// innermost ones, the outermost ones or not, and between them a frame that
// says how many were left out (none when `leftOut` is 0).
struct Shown {
    int inner = 0;
    bool outer = false;
    std::uint64_t leftOut = 0;

    static Shown whole(const ThreadWalk& walk) {
        return Shown{walk.innerCount, true,
                     walk.total - static_cast<std::uint64_t>(walk.innerCount + walk.outerCount())};
    }
    // Only the first `inner` frames, for a report that has no room for more.
    static Shown cut(const ThreadWalk& walk, int inner) {
        return Shown{inner, false, walk.total - static_cast<std::uint64_t>(inner)};
    }
};

void walkThread(const TLCrashImageLookup* images, const TLCrashThreadState* state, bool crashed, ThreadWalk* walk) {
    walk->haveRegisters = false;
    walk->innerCount = 0;
    walk->total = 0;
    if (!state) return;
    TLCrashFrameCursor cursor(images, *state);
    if (cursor.next() != TLCrashFrameSuccess) return;
    if (crashed) {
        walk->registers = cursor.current();
        walk->haveRegisters = true;
    }
    const int pcRegister = state->pcRegister();
    const int spRegister = state->spRegister();
    std::uint64_t lastPc = 0, lastSp = 0;
    for (;;) {
        std::uint64_t pc = 0;
        if (cursor.getRegister(pcRegister, &pc) != TLCrashFrameSuccess) break;
        std::uint64_t sp = 0;
        const bool haveSp = cursor.getRegister(spRegister, &sp) == TLCrashFrameSuccess;
        // A frame that is the one before again: the walk would go round.
        if (walk->total > 0 && haveSp && pc == lastPc && sp == lastSp) break;
        lastPc = pc;
        lastSp = haveSp ? sp : 0;
        if (walk->innerCount < TLCrashLogWriter::kInnerFrames)
            walk->inner[walk->innerCount++] = pc;
        else
            walk->outer[(walk->total - TLCrashLogWriter::kInnerFrames) % TLCrashLogWriter::kOuterFrames] = pc;
        ++walk->total;
        if (walk->total == TLCrashLogWriter::kMaxWalkedFrames || cursor.next() != TLCrashFrameSuccess) break;
    }
}

// The crashed thread's walk while a report is written: too large to keep
// beside the others' on a handler's stack. Whoever sets gThreadsInUse owns it.
ThreadWalk gCrashedWalk;

// The frame that stands for frames left out: no address, and a name that
// says how many.
std::size_t leftOutFrame(TLCrashAsyncFile* file, std::uint64_t count) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count > 0);
    char name[64];
    std::size_t length = 0;
    name[length++] = '(';
    while (n > 0) name[length++] = digits[--n];
    for (const char* rest = " frames left out)"; *rest; ++rest) name[length++] = *rest;
    name[length] = '\0';
    return messageField(file, 2, [&](TLCrashAsyncFile* f) {
        return uint64Field(f, 3, 0) + messageField(f, 6, [&](TLCrashAsyncFile* g) {
                   return stringField(g, 1, name) + uint64Field(g, 2, 0);
               });
    });
}

// One thread: its number, whether it crashed, the crashed thread's registers
// and the frames `shown` picks of its walk.
std::size_t threadBody(TLCrashAsyncFile* file, std::uint32_t number, bool crashed, const ThreadWalk& walk,
                       const Shown& shown) {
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
    for (int frame = 0; frame < shown.inner; ++frame) n += stackFrame(file, walk.inner[frame]);
    if (shown.leftOut > 0) n += leftOutFrame(file, shown.leftOut);
    if (shown.outer)
        for (int frame = 0; frame < walk.outerCount(); ++frame) n += stackFrame(file, walk.outerAt(frame));
    return n;
}

std::size_t threadField(TLCrashAsyncFile* file, std::uint32_t number, bool crashed, const ThreadWalk& walk,
                        const Shown& shown) {
    return messageField(file, 3, [&](TLCrashAsyncFile* f) { return threadBody(f, number, crashed, walk, shown); });
}

// The bytes of a thread's field whose message is `body` bytes long.
std::size_t threadFieldSize(std::size_t body) {
    const auto length = static_cast<std::uint32_t>(body);
    return writeProtobufField(nullptr, 3, PROTOBUF_C_TYPE_MESSAGE, &length) + body;
}

// The room kept for a thread that did not crash, whatever else is cut: its
// entry, and the frame that says how many of its frames were left out.
std::size_t leastThreadRoom(std::uint32_t number) {
    const std::size_t entry = uint32Field(nullptr, 1, number) + boolField(nullptr, 3, false);
    return threadFieldSize(entry + leftOutFrame(nullptr, TLCrashLogWriter::kMaxWalkedFrames));
}

// What of `walk` fits in `room` bytes: the whole walk, else as many of its
// innermost frames as fit with the frame that says how many were left out,
// else none.
Shown fitThread(std::uint32_t number, bool crashed, const ThreadWalk& walk, std::uint64_t room) {
    const Shown whole = Shown::whole(walk);
    if (threadField(nullptr, number, crashed, walk, whole) <= room) return whole;
    const std::size_t bare = threadBody(nullptr, number, crashed, walk, Shown{});
    Shown best;
    std::size_t frames = 0;  // the bytes of the first k frames
    for (int k = 0; k <= walk.innerCount; ++k) {
        if (k > 0) frames += stackFrame(nullptr, walk.inner[k - 1]);
        const Shown cut = Shown::cut(walk, k);
        if (threadFieldSize(bare + frames + leftOutFrame(nullptr, cut.leftOut)) > room) break;
        best = cut;
    }
    return best;
}

// The longest start of `text`, at most `length` bytes, that ends between
// two characters.
std::size_t utf8Prefix(const char* text, std::size_t length) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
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

    // The threads to write, each with the state its stack is walked from:
    // the crashed thread's own, a waiting thread's context, or what a
    // stopped thread handed over; none for one that did not answer.
    struct Entry {
        pid_t tid = 0;
        bool haveState = false;
        TLCrashThreadState state;
    };
    // Calls `fn` with each thread to write and its number, in list order.
    const auto forEachEntry = [&](const auto& fn) {
        std::uint32_t number = 0;
        Entry entry;
        for (std::size_t i = 0; i < threadCount; ++i) {
            const pf::crash::SuspendedThread& thread = gThreads[i];
            entry.tid = thread.tid;
            entry.haveState = true;
            const void* context = nullptr;
            if (thread.tid == crashedThread && crashState)
                entry.state = *crashState;
            else if (thread.tid == self)
                continue;  // the thread that writes is not what is reported
            else if (waiting.contextOf && (context = waiting.contextOf(thread.tid, waiting.data)))
                entry.state = TLCrashThreadState::fromSignalContext(context);
            else if (thread.answered)
                entry.state = TLCrashThreadState::fromRegisters(thread.registers);
            else
                entry.haveState = false;  // it did not answer: no registers, no frames
            fn(number++, entry);
        }
    };

    char signalBuffer[tlcrash::kUnknownNameSize];
    char codeBuffer[tlcrash::kUnknownNameSize];
    const char* signalName = tlcrash::signalName(signal.signal, signalBuffer);
    const char* codeName = tlcrash::signalCodeName(signal.signal, signal.code, codeBuffer);
    const auto writeSignal = [&](TLCrashAsyncFile* out) {
        return messageField(out, 6, [&](TLCrashAsyncFile* f) {
            std::size_t n =
                stringField(f, 1, signalName) + stringField(f, 2, codeName) + uint64Field(f, 3, signal.address);
            if (const TLCrashMachException* mach = signal.machException) {
                n += messageField(f, 4, [&](TLCrashAsyncFile* g) {
                    std::size_t m = uint64Field(g, 1, mach->type);
                    for (std::size_t i = 0; i < mach->count; ++i) m += uint64Field(g, 2, mach->codes[i]);
                    return m;
                });
            }
            return n;
        });
    };

    const auto imageField = [&](TLCrashAsyncFile* out, const TLCrashImage& image) {
        return messageField(out, 4, [&](TLCrashAsyncFile* f) {
            std::size_t n = uint64Field(f, 1, image.headerAddress());
            n += uint64Field(f, 2, image.textSize());
            n += stringField(f, 3, image.name());
            if (image.buildIdLength() > 0) n += bytesField(f, 4, image.buildId(), image.buildIdLength());
            n += processor(f, 5, image.machine());
            return n;
        });
    };
    // Calls `fn` on each image in order until it answers false.
    const auto forEachImage = [&](const auto& fn) {
        if (loaded) {
            for (std::size_t i = 0; i < loaded->count(); ++i)
                if (!fn(loaded->image(i))) return;
        } else if (images) {
            for (const TLCrashImageList::Node* node = images->next(nullptr); node; node = images->next(node))
                if (!fn(*node->value)) return;
        }
    };

    // The exception as it is written: its frames, then its reason, then its
    // name are cut when the report has no room for all of them.
    struct ExceptionPlan {
        bool write = false;
        std::size_t frames = 0, nameLength = 0, reasonLength = 0;
    } exception;
    const auto writeException = [&](TLCrashAsyncFile* out) {
        return messageField(out, 5, [&](TLCrashAsyncFile* f) {
            std::size_t n = bytesField(f, 1, exceptionName_.data(), exception.nameLength) +
                            bytesField(f, 2, exceptionReason_.data(), exception.reasonLength);
            for (std::size_t i = 0; i < exception.frames; ++i)
                n += messageField(f, 3, [&](TLCrashAsyncFile* g) { return uint64Field(g, 3, exceptionFrames_[i]); });
            return n;
        });
    };

    // The room left under the file's limit is shared out before anything
    // more is written (the layout stays: threads, images, exception,
    // signal): what must be kept first, then the images, the exception, and
    // the other threads' frames last.
    // The crashed thread's walk is kept from the first pass to the writing;
    // `walk` takes each other thread's in turn.
    ThreadWalk walk;
    ThreadWalk* kept = ownsThreads ? &gCrashedWalk : &walk;
    std::uint64_t need = writeSignal(nullptr);  // what is kept whatever else is cut
    std::uint32_t crashedNumber = 0;
    bool crashedListed = false;
    if (ownsThreads) {
        forEachEntry([&](std::uint32_t number, const Entry& entry) {
            if (entry.tid == crashedThread) {
                crashedListed = true;
                crashedNumber = number;
                walkThread(lookup, entry.haveState ? &entry.state : nullptr, true, kept);
                need += threadField(nullptr, number, true, *kept, Shown::whole(*kept));
            } else {
                need += leastThreadRoom(number);
            }
        });
    } else if (crashState) {
        crashedListed = true;
        walkThread(lookup, crashState, true, kept);
        need += threadField(nullptr, 0, true, *kept, Shown::whole(*kept));
    }
    const std::uint64_t room = file->room();
    std::uint64_t left = room > need ? room - need : 0;

    std::size_t imageCount = 0;
    forEachImage([&](const TLCrashImage& image) {
        const std::size_t size = imageField(nullptr, image);
        if (size > left) return false;
        left -= size;
        ++imageCount;
        return true;
    });

    if (hasException_.load(std::memory_order_seq_cst)) {
        exception.write = true;
        exception.frames = exceptionFrames_.size() < static_cast<std::size_t>(kMaxFrames) ? exceptionFrames_.size()
                                                                                          : kMaxFrames;
        exception.nameLength = exceptionName_.size();
        exception.reasonLength = exceptionReason_.size();
        std::size_t size = 0;
        while ((size = writeException(nullptr)) > left && exception.frames > 0) {
            std::size_t over = size - left;
            while (exception.frames > 0 && over > 0) {
                const std::size_t frame = stackFrame(nullptr, exceptionFrames_[exception.frames - 1]);
                over = over > frame ? over - frame : 0;
                --exception.frames;
            }
        }
        for (std::size_t* length : {&exception.reasonLength, &exception.nameLength}) {
            const char* text = length == &exception.reasonLength ? exceptionReason_.data() : exceptionName_.data();
            while ((size = writeException(nullptr)) > left && *length > 0) {
                const std::size_t over = size - left;
                *length = utf8Prefix(text, *length > over ? *length - over : 0);
            }
        }
        exception.write = size <= left;
        if (exception.write) left -= size;
    }

    if (ownsThreads) {
        forEachEntry([&](std::uint32_t number, const Entry& entry) {
            if (entry.tid == crashedThread) {
                threadField(file, number, true, *kept, Shown::whole(*kept));
                return;
            }
            walkThread(lookup, entry.haveState ? &entry.state : nullptr, false, &walk);
            const std::uint64_t mine = left + leastThreadRoom(number);
            left = mine - threadField(file, number, false, walk, fitThread(number, false, walk, mine));
        });
    } else if (crashedListed) {
        threadField(file, crashedNumber, true, *kept, Shown::whole(*kept));
    }

    std::size_t imagesLeft = imageCount;
    forEachImage([&](const TLCrashImage& image) {
        if (imagesLeft == 0) return false;
        --imagesLeft;
        imageField(file, image);
        return true;
    });
    if (images) images->setReading(false);

    if (exception.write) writeException(file);
    writeSignal(file);

    if (ownsThreads) {
        pf::crash::ThreadSuspender::resume();
        gThreadsInUse.store(false, std::memory_order_release);
    }
    return tlcrash::kSuccess;
}
