#pragma once

#include <atomic>
#include <cstdint>

// A doubly linked list that a signal handler can walk without a lock while
// other threads add and remove entries.
//
// Writers (append, prepend, remove) serialise on a spin lock and run outside
// signal handlers: they allocate. Readers take no lock: they raise the
// reader count for as long as they walk (setReading), and a node is
// published only after it is complete (a store of the link that leads to
// it), so a reader never sees half a node. Every link and the count are
// sequentially consistent: a writer that unlinks a node and then finds no
// reader knows that any reader coming later cannot reach it. A node removed while
// someone reads is parked on a free chain instead of freed, so no reader is
// left on freed memory; a parked node is reused only once nobody reads.
//
// `Value` is copied in and out; keep it small and trivially copyable.
template <typename Value>
class TLCrashAsyncList {
public:
    struct Node {
        Value value{};
        Node* prev = nullptr;
        std::atomic<Node*> next{nullptr};
    };

    TLCrashAsyncList() = default;
    TLCrashAsyncList(const TLCrashAsyncList&) = delete;
    TLCrashAsyncList& operator=(const TLCrashAsyncList&) = delete;
    ~TLCrashAsyncList() {
        for (Node* node = head_.load(); node;) {
            Node* next = node->next.load(std::memory_order_seq_cst);
            delete node;
            node = next;
        }
        for (Node* node = free_; node;) {
            Node* next = node->prev;
            delete node;
            node = next;
        }
    }

    void append(const Value& value) {
        Guard guard(lock_);
        Node* node = takeNode(value);
        Node* tail = tail_;
        if (tail) {
            node->prev = tail;
            tail->next.store(node, std::memory_order_seq_cst);
        } else {
            head_.store(node, std::memory_order_seq_cst);
        }
        tail_ = node;
    }

    void prepend(const Value& value) {
        Guard guard(lock_);
        Node* node = takeNode(value);
        Node* head = head_.load(std::memory_order_seq_cst);
        if (head) {
            node->next.store(head, std::memory_order_seq_cst);
            head->prev = node;
        } else {
            tail_ = node;
        }
        head_.store(node, std::memory_order_seq_cst);
    }

    // Removes the first entry for which `matches(value)` holds; false when
    // there is none. Its value is handed back through `removed` when given.
    template <typename Predicate>
    bool removeFirst(Predicate matches, Value* removed = nullptr) {
        Guard guard(lock_);
        for (Node* node = head_.load(std::memory_order_seq_cst); node; node = node->next.load(std::memory_order_seq_cst)) {
            if (!matches(node->value)) continue;
            if (removed) *removed = node->value;
            Node* next = node->next.load(std::memory_order_seq_cst);
            if (node->prev) node->prev->next.store(next, std::memory_order_seq_cst);
            else head_.store(next, std::memory_order_seq_cst);
            if (next) next->prev = node->prev;
            else tail_ = node->prev;
            if (readers_.load(std::memory_order_seq_cst) > 0) {
                // A reader may stand on it, and its next link still leads on.
                node->prev = free_;
                free_ = node;
            } else {
                delete node;
            }
            return true;
        }
        return false;
    }

    // Marks a walk in progress (true) or over (false). Async-signal-safe.
    void setReading(bool reading) const {
        if (reading) readers_.fetch_add(1, std::memory_order_seq_cst);
        else readers_.fetch_sub(1, std::memory_order_seq_cst);
    }

    // How many walks are in progress.
    std::int32_t readerCount() const { return readers_.load(std::memory_order_seq_cst); }

    // The node after `current`, or the first one when `current` is null.
    // Only between setReading(true) and setReading(false). Async-signal-safe.
    Node* next(const Node* current) const {
        return current ? current->next.load(std::memory_order_seq_cst) : head_.load(std::memory_order_seq_cst);
    }

private:
    struct Guard {
        explicit Guard(std::atomic_flag& flag) : flag_(flag) {
            while (flag_.test_and_set(std::memory_order_seq_cst)) {
            }
        }
        ~Guard() { flag_.clear(std::memory_order_seq_cst); }
        std::atomic_flag& flag_;
    };

    Node* takeNode(const Value& value) {
        Node* node = nullptr;
        if (free_ && readers_.load(std::memory_order_seq_cst) == 0) {
            node = free_;
            free_ = node->prev;
        } else {
            node = new Node;
        }
        node->value = value;
        node->prev = nullptr;
        node->next.store(nullptr, std::memory_order_seq_cst);
        return node;
    }

    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
    std::atomic<Node*> head_{nullptr};
    Node* tail_ = nullptr;     // guarded by lock_
    mutable std::atomic<std::int32_t> readers_{0};
    Node* free_ = nullptr;     // parked nodes, chained through prev; guarded by lock_
};
