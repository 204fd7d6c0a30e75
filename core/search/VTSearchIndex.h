#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/search/VTSearchHighlightResult.h"
#include "core/search/VTSearchHit.h"
#include "core/search/VTSearchIndexDelegate.h"
#include "core/search/VTSearchResult.h"
#include "core/util/VTSearchIndexable.h"
#include "platform/foundation/Clock.h"

class SQDatabase;

// A named full-text index of VTSearchIndexable objects, kept in the SQLite
// file "<Library>/vtindex_<name>.sqlite": an FTS4 table "userindex" (uid,
// words) to match in, and a table "userdata" (uid, data) with each object's
// keyed archive, so that a hit hands back a copy of the object.
//
// Every word of an object's texts is stored with all its suffixes
// ("harbour arbour rbour ..."), so a prefix search finds a word by any part
// of it: "arb" finds "Harbour". Stored and typed texts alike are taken in
// their search form (foldForSearch), so a name is found however its letters
// are encoded and without the accents a phone's contact search ignores;
// words are then told apart, and their case folded, as FTS4's unicode61
// tokenizer does ("łucja" finds "Łucja", "zoe" finds "Zoë", "ελενη" finds
// "Ελένη", "isik" finds "Işık"), except that a word of a script whose vowel
// signs and viramas combine with its letters (Devanagari and the other
// Indic scripts, Thai, Khmer, ...) is one word with its marks, as it is to
// its reader: "राम" does not find "राहुल शर्मा", nor "มานี" "มานพ". An index
// file of an earlier form (such words parted at their marks, texts stored
// as written, or FTS4's ASCII tokenizer) is built anew by updateIndex.
//
// Filling: the caller adds every object with setEntry (one transaction) and
// then publishChanges once.
//
// Searching: asyncSearch starts a search on a thread of its own and returns
// at once. The typed words are plain text (nothing in them is query syntax)
// and each must match the start of some stored word. The delegate gets one
// call per search, on the main thread, with the first kFirstBatch hits
// loaded; the later hits of the same result are loaded afterwards. A new
// search stops the one before it, whose result is then never delivered; so
// the delegate only ever sees the result of the latest search asked for.
// A search thread holds the index alive until it ends; a delegate that has
// gone away is not called.
//
// Thread safety: the operations are for the thread that owns the index (the
// main thread, which receives the results); the search threads touch only
// the atomics, the turn state and the hits they make.
class VTSearchIndex : public std::enable_shared_from_this<VTSearchIndex> {
public:
    // Hits loaded before a result is delivered.
    static constexpr std::size_t kFirstBatch = 50;

    // A fresh, empty index: a file of that name is replaced. Null for a name
    // that is empty once trimmed of white space.
    static std::shared_ptr<VTSearchIndex> createWithName(const std::string& name,
                                                         std::weak_ptr<VTSearchIndexDelegate> delegate,
                                                         std::string userDataClass);
    // An index built earlier, possibly by another object; its file is kept.
    // Null for an empty name.
    static std::shared_ptr<VTSearchIndex> createWithExistName(const std::string& name,
                                                              std::weak_ptr<VTSearchIndexDelegate> delegate,
                                                              std::string userDataClass);
    // Makes the index of that name hold exactly `objects` (those with texts),
    // writing only what differs from what its file holds: a digest of each
    // object's words and archive is kept beside them, so an object stored as
    // it is stays untouched, a changed or new one is written and one no
    // longer among them removed, in one transaction. When nothing differs
    // the file is not written at all. A file this did not keep (made by
    // createWithName, of another format, unreadable) is built anew. Any
    // thread; false when the write failed (the file then holds what it did).
    static bool updateIndex(const std::string& name, const std::vector<const VTSearchIndexable*>& objects);
    // The Library folder with its trailing "/".
    static std::string libraryFilePath();
    // Empties the index of that name: its file is removed and made anew.
    static void deleteIndex(const std::string& name);

    ~VTSearchIndex();
    VTSearchIndex(const VTSearchIndex&) = delete;
    VTSearchIndex& operator=(const VTSearchIndex&) = delete;

    // Adds one object under its getUID(), searchable by its textToIndex();
    // an object without texts is not stored. The first entry opens the
    // batch's transaction. Failures are logged and skipped.
    void setEntry(const VTSearchIndexable& object);
    // Commits the entries added since the last call and closes the
    // connection; false when the commit failed (the entries are then lost).
    bool publishChanges();

    // Starts a search for `text`; see the class comment. Main thread.
    void asyncSearch(const std::string& text);

    // The stored object of that key, or null.
    std::shared_ptr<VTSearchIndexable> getUserDataWithUid(const std::string& uid) const;

    // `text` with every occurrence of the hit's first word (found as the
    // search finds it: the two in their search forms, without regard to
    // case, beginning with a letter) enclosed in "<b>" and "</b>", each as it
    // is written in the text (a letter with its marks whole, a vowel sign
    // after the last one included); level 1 when something was marked.
    // Nothing is marked for a hit without words or with an empty first word.
    VTSearchHighlightResult highlight(const std::string& text, const VTSearchHit& hit) const;

    // --- The search text as the index reads it (pure functions). ----------
    // The search form of a text, the one fold of both what is stored and
    // what is typed: NFKC (composed and decomposed letters meet, full-width
    // Latin is ASCII), without the marks a phone's contact search ignores
    // (the accents of Latin and Greek letters, tonos and dialytika among
    // them; the diaeresis of Cyrillic ё, which meets е; Hebrew and Arabic
    // vowel points), and with dotless ı as i (İ is I without its dot), the
    // same in every locale. Letters of their own stay themselves: ł, ø, ß
    // (no marks), й, ї, ў (Cyrillic keeps its other accents), voiced kana
    // such as が and Hangul syllables (composed again after the marks are
    // left out), the vowel signs and viramas of Indic and South-East Asian
    // scripts. Zero-width joiners and non-joiners are left out. Case is left
    // to the tokenizer, but for Georgian capitals (Mtavruli and Asomtavruli),
    // which are their small letters. A text already in its search form is
    // its own.
    static std::string foldForSearch(const std::string& text);
    // The stored words text for an object's texts: each text in its search
    // form, split at blanks, commas, full stops, apostrophes, double quotes,
    // exclamation marks, at signs, tabs and line breaks; each piece followed
    // by a blank, then each of its suffixes (by whole characters: none
    // begins with a combining mark) followed by a blank.
    static std::string wordsToIndex(const std::vector<std::string>& texts);
    // The words of a typed search text: split at white space; from each word
    // the characters " ( ) ^ * are removed, and then leading "-" signs and
    // column names followed by ":" ("uid:", "words:"); a word in whose
    // search form the index's tokenizer finds no token (no letter or digit)
    // is dropped. The words are kept as typed (a hit's matched words).
    static std::vector<std::string> searchWords(const std::string& text);
    // The FTS4 match expression that finds entries holding every word as the
    // start of a stored word: each word a quoted prefix phrase of its tokens
    // (as the index's tokenizer finds them in the word's search form). Empty
    // for no words.
    static std::string matchQuery(const std::vector<std::string>& words);

    // --- Fields. ----------------------------------------------------------
    bool transactionStarted() const { return transactionStarted_; }
    // A search thread is at work.
    bool queryWorking() const { return queryWorking_; }
    // The search at work has been overtaken by a newer one and is stopping.
    bool stopQuery() const;
    std::shared_ptr<VTSearchIndexDelegate> indexDelegate() const { return indexDelegate_.lock(); }
    void setIndexDelegate(std::weak_ptr<VTSearchIndexDelegate> delegate) { indexDelegate_ = std::move(delegate); }
    const std::string& indexName() const { return indexName_; }
    const std::string& indexDbPath() const { return indexDbPath_; }
    // The archive class name of the stored objects.
    const std::string& userDataClass() const { return userDataClass_; }
    // The text of the search whose result was delivered last. Main thread.
    const std::string& queryString() const { return queryString_; }

    // Called on the search thread with "matched" once the matching keys have
    // been read, before any object is loaded: the seam through which tests
    // hold a search at work. Takes effect for searches started afterwards.
    void setSearchProbe(std::function<void(const std::string& stage)> probe) { searchProbe_ = std::move(probe); }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    VTSearchIndex(Token, std::string name, std::weak_ptr<VTSearchIndexDelegate> delegate, std::string userDataClass);

private:
    static std::shared_ptr<VTSearchIndex> create(const std::string& name, std::weak_ptr<VTSearchIndexDelegate> delegate,
                                                 std::string userDataClass, bool fresh);
    static std::string pathForName(const std::string& trimmedName);

    // The search thread's work for the search numbered `generation`.
    void asyncSearchBackground(const std::string& text, std::uint64_t generation,
                               const std::function<void(const std::string&)>& probe);
    // Main thread: hands the result on unless a newer search was asked for.
    void asyncSearchPartialFinish(const std::shared_ptr<VTSearchResult>& result, const std::string& text,
                                  std::uint64_t generation);
    bool overtaken(std::uint64_t generation) const { return generation != requested_.load(); }

    std::atomic<bool> transactionStarted_{false};
    std::atomic<bool> queryWorking_{false};
    std::weak_ptr<VTSearchIndexDelegate> indexDelegate_;  // main thread
    const std::string indexName_;
    const std::string indexDbPath_;
    const std::string userDataClass_;
    std::shared_ptr<SQDatabase> sqdb_;  // the open batch; the owning thread only
    std::string queryString_;           // main thread
    std::function<void(const std::string&)> searchProbe_;  // copied into each search when it starts

    // Searches are numbered as they are asked for; a search whose number is
    // no longer the latest stops and delivers nothing.
    std::atomic<std::uint64_t> requested_{0};
    std::atomic<std::uint64_t> working_{0};  // the number of the search at work, 0 for none

    // One search works at a time: a new one waits on its own thread until
    // the one before it has stopped.
    std::mutex turnMutex_;  // guards searching_
    pf::Condition turnFree_;
    bool searching_ = false;
};
