#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// Keeps one reader's or writer's process-wide state to one thread at a time.
//
// The state is taken when a sheet or workbook is opened and given back when
// it is closed. A thread that opens while another holds the state waits until
// it is given back, so two imports (or saves) run one after the other instead
// of reading each other's sheet. Every other call checks that the calling
// thread holds the state; a call from any other thread is refused by its
// caller, never served from someone else's sheet.
//
// Thread safety: all members may be called from any thread.
class SheetStateGuard {
public:
    SheetStateGuard() = default;
    SheetStateGuard(const SheetStateGuard&) = delete;
    SheetStateGuard& operator=(const SheetStateGuard&) = delete;

    // Takes the state for the calling thread, waiting while another thread
    // holds it. Taking it again from the holding thread is a no-op.
    void acquire() {
        if (heldByCaller()) return;
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_release);
    }

    // True when the calling thread holds the state.
    bool heldByCaller() const { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

    // True when no thread holds the state.
    bool isFree() const { return owner_.load(std::memory_order_acquire) == std::thread::id(); }

    // Gives the state back; only the holding thread may. False (and nothing
    // changes) for any other thread.
    bool release() {
        if (!heldByCaller()) return false;
        owner_.store(std::thread::id(), std::memory_order_release);
        mutex_.unlock();
        return true;
    }

private:
    std::mutex mutex_;                     // locked from acquire() to release(), by the holder
    std::atomic<std::thread::id> owner_{};  // the holder; the default id while free
};
