/*
 * Keeps the observers in a mutex-guarded list of shared Observer records, each given a token
 * counted up from 1. Every removal goes through removeWhere, which marks the record removed and
 * erases it. post copies the records for the name under the lock. For each one it then checks the
 * removal flag and the owner again under the lock, and calls the callback with the lock released,
 * so a callback may post, add or remove. Owned observers whose owner has expired are skipped
 * during the post and swept out once it ends.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace pf {
namespace {

// Equal when neither orders before the other, that is when both share one control block; two empty
// weak_ptrs also compare equal here.
bool sameOwner(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
    // Owner-based: still true after the owner is gone.
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed during the program's exit.
    static auto* center = new NotificationCenter;
    return *center;
}

// An unowned record (owned false, empty owner) is never matched by removeObservers; only
// removeObserver with this token drops it.
NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Callback fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    Token token = nextToken_++;
    observers_.push_back(std::make_shared<Observer>(
        Observer{token, name, false, {}, std::make_shared<Callback>(std::move(fn))}));
    return token;
}

NotificationCenter::Token NotificationCenter::addObserver(std::weak_ptr<void> owner, const std::string& name,
                                                          Callback fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    Token token = nextToken_++;
    observers_.push_back(std::make_shared<Observer>(
        Observer{token, name, true, std::move(owner), std::make_shared<Callback>(std::move(fn))}));
    return token;
}

void NotificationCenter::removeWhere(const std::function<bool(const Observer&)>& match) {
    std::vector<std::shared_ptr<Observer>> dropped;  // callbacks go after the lock is released
    // `dropped` is declared before the guard, so it is destroyed after the unlock: the last
    // reference to a callback, and whatever it captured, goes with mutex_ free.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = observers_.begin(); it != observers_.end();) {
        // The flag matters to a post already under way: it holds its own copy of this record and
        // checks the flag before calling.
        if (match(**it)) {
            (*it)->removed = true;
            dropped.push_back(std::move(*it));
            it = observers_.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::removeObserver(Token token) {
    // Tokens are unique, so this drops at most one record; an unknown token or 0 drops nothing.
    removeWhere([token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObservers(const std::weak_ptr<void>& owner) {
    removeWhere([&](const Observer& o) { return o.owned && sameOwner(o.owner, owner); });
}

void NotificationCenter::removeObservers(const std::weak_ptr<void>& owner, const std::string& name) {
    removeWhere([&](const Observer& o) { return o.owned && o.name == name && sameOwner(o.owner, owner); });
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<void> object, Value userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only observers present now are called; ones added by a callback during this post are not
        // in the snapshot.
        for (const auto& o : observers_)
            if (o->name == notification.name) matching.push_back(o);
    }
    bool ownerGone = false;
    for (const auto& o : matching) {
        std::shared_ptr<void> owner;
        std::shared_ptr<Callback> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Checked again per observer: an earlier callback, or another thread, may have removed
            // it since the snapshot was taken.
            if (o->removed) continue;
            if (o->owned) {
                // `owner` lives to the end of this iteration, keeping the owner alive while its
                // callback runs.
                owner = o->owner.lock();
                if (!owner) {
                    ownerGone = true;
                    continue;
                }
            }
            fn = o->fn;
        }
        (*fn)(notification);
    }
    // One sweep after all callbacks, and it drops every expired owned observer, whatever its name.
    if (ownerGone) removeWhere([](const Observer& o) { return o.owned && o.owner.expired(); });
}

}  // namespace pf
