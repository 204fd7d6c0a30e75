#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/util/VTSearchIndexable.h"

// One entry that a search found: its key in the index, the words that were
// searched for, and the stored object once it has been loaded.
//
// Thread safety: the words and the key never change. The search thread
// loads userData while the main thread may already read it, so userData()
// and setUserData() are safe from any thread: a reader sees either null (not
// loaded yet) or the whole object, which nobody changes afterwards.
class VTSearchHit {
public:
    VTSearchHit(std::vector<std::string> matchedWords, std::string userDataUid)
        : matchedWords_(std::move(matchedWords)), userDataUid_(std::move(userDataUid)) {}
    VTSearchHit(const VTSearchHit&) = delete;
    VTSearchHit& operator=(const VTSearchHit&) = delete;

    // The words of the search text, in the order typed.
    const std::vector<std::string>& matchedWords() const { return matchedWords_; }
    // The stored object's key (its getUID()).
    const std::string& userDataUid() const { return userDataUid_; }

    // A copy of the stored object; null until loaded, and for good when it
    // could not be read back.
    std::shared_ptr<VTSearchIndexable> userData() const;
    void setUserData(std::shared_ptr<VTSearchIndexable> userData);

private:
    const std::vector<std::string> matchedWords_;
    const std::string userDataUid_;
    mutable std::mutex mutex_;  // guards userData_
    std::shared_ptr<VTSearchIndexable> userData_;
};
