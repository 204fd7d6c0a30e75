#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf {

// One announcement: its name, the object it is about (may be empty) and
// further facts.
struct Notification {
    std::string name;
    std::shared_ptr<void> object;
    Value userInfo;
};

// Delivers notifications by name to the observers registered for it, from
// any sender.
//
// Posting is synchronous: every observer registered for the name when the
// post starts is called on the posting thread, in registration order, before
// post() returns; an observer removed meanwhile is skipped. Observers may post
// and may add or remove observers from inside a callback.
//
// An observer tied to an owner is called only while the owner lives (it is
// kept alive for the length of the call) and is dropped once the owner is
// gone; removeObservers(owner) drops all of an owner's observers at once.
//
// Thread safety: every member from any thread. Removing an observer on one
// thread while another thread is inside its callback lets that call finish.
class NotificationCenter {
public:
    using Token = std::uint64_t;  // 0 is never a token
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An observer that lives until removed by its token.
    Token addObserver(const std::string& name, Callback fn);
    // An observer tied to `owner`.
    Token addObserver(std::weak_ptr<void> owner, const std::string& name, Callback fn);

    void removeObserver(Token token);
    // Every observer of `owner` (of any name).
    void removeObservers(const std::weak_ptr<void>& owner);
    // The observers of `owner` for one name.
    void removeObservers(const std::weak_ptr<void>& owner, const std::string& name);

    void post(const Notification& notification);
    void post(const std::string& name, std::shared_ptr<void> object = nullptr, Value userInfo = Value());

private:
    struct Observer {
        Token token;
        std::string name;
        bool owned;  // tied to `owner`
        std::weak_ptr<void> owner;
        std::shared_ptr<Callback> fn;  // shared so a call in progress outlives removal
        bool removed = false;          // guarded by mutex_
    };

    void removeWhere(const std::function<bool(const Observer&)>& match);

    std::mutex mutex_;  // guards the fields below; never held during a callback
    std::vector<std::shared_ptr<Observer>> observers_;
    Token nextToken_ = 1;
};

}  // namespace pf
