#include "platform/addressbook/UidHolders.h"

#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "platform/addressbook/StoreContents.h"
#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {

constexpr std::string_view kHeader = "tabulink uid holders 1\n";

using Role = UidHolders::Seen::Role;

std::string_view containerOfPath(std::string_view path) { return path.substr(0, path.find('/')); }

// Paths and ids hold any byte but NUL; a line holds no tab, line break or
// blank of theirs, and "%" is escaped too.
std::string escaped(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '%') {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = digit(text[i + 1]), low = digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

UidHolders::Decision UidHolders::decide(const std::vector<Listed>& listed, const std::optional<Picture>& last,
                                        const std::set<std::string>& unreadable,
                                        const std::map<std::string, std::string>& recorded) {
    const std::size_t n = listed.size();
    static const Picture none;
    const Picture& was = last ? *last : none;
    // The maps below hold views of these strings and of `listed` and `was`,
    // which outlive them: a read of many cards copies no name twice.
    std::vector<std::string> paths(n);
    for (std::size_t i = 0; i < n; ++i) paths[i].append(listed[i].container).append("/").append(listed[i].fileName);

    // Each card's place in the last read: the same file where it was, the
    // same file renamed (its inode and time), or its bytes written anew
    // elsewhere once the old file went.
    std::vector<long> before(n, -1);
    std::vector<bool> continued(was.size());
    std::unordered_set<std::string_view> present(unreadable.begin(), unreadable.end());
    present.insert(paths.begin(), paths.end());
    auto take = [&](std::size_t i, std::size_t j) {
        before[i] = static_cast<long>(j);
        continued[j] = true;
    };
    {
        std::unordered_map<std::string_view, std::size_t> byPath;
        for (std::size_t j = 0; j < was.size(); ++j) byPath.emplace(was[j].path, j);
        for (std::size_t i = 0; i < n; ++i)
            if (auto it = byPath.find(paths[i]); it != byPath.end() && was[it->second].id == listed[i].id)
                take(i, it->second);
    }
    {
        std::map<std::pair<ino_t, std::int64_t>, std::size_t> byFile;
        for (std::size_t j = 0; j < was.size(); ++j)
            if (!continued[j] && !present.count(was[j].path)) byFile.emplace(std::make_pair(was[j].inode, was[j].modified), j);
        for (std::size_t i = 0; i < n; ++i) {
            if (before[i] >= 0) continue;
            auto it = byFile.find({listed[i].inode, listed[i].modified});
            if (it != byFile.end() && !continued[it->second] && was[it->second].id == listed[i].id) take(i, it->second);
        }
    }
    {
        std::unordered_multimap<std::string_view, std::size_t> byBytes;
        for (std::size_t j = 0; j < was.size(); ++j)
            if (!continued[j] && !present.count(was[j].path) && !was[j].digest.empty()) byBytes.emplace(was[j].digest, j);
        for (std::size_t i = 0; i < n; ++i) {
            if (before[i] >= 0 || byBytes.empty()) continue;
            auto [from, to] = byBytes.equal_range(listed[i].digest);
            for (auto it = from; it != to; ++it)
                if (!continued[it->second] && was[it->second].id == listed[i].id) {
                    take(i, it->second);
                    break;
                }
        }
    }
    auto roleBefore = [&](std::size_t i) -> std::optional<Role> {
        if (before[i] < 0) return std::nullopt;
        return was[static_cast<std::size_t>(before[i])].role;
    };

    // The cards of each id in each account, and in the store.
    using Key = std::pair<std::string_view, std::string_view>;  // (account, id)
    std::map<Key, std::vector<std::size_t>> accounts;
    std::unordered_map<std::string_view, std::size_t> inStore;
    for (std::size_t i = 0; i < n; ++i) {
        accounts[{listed[i].container, listed[i].id}].push_back(i);
        ++inStore[listed[i].id];
    }
    auto oldest = [&](const std::vector<std::size_t>& among) {
        std::size_t best = among.front();
        for (const std::size_t i : among)
            if (listed[i].modified < listed[best].modified) best = i;
        return best;
    };

    // The folders each account's cards were in at the last read: its own,
    // and the one it had before a rename.
    std::map<std::string_view, std::set<std::string_view>> accountWas;
    for (std::size_t i = 0; i < n; ++i) {
        accountWas[listed[i].container].insert(listed[i].container);
        if (before[i] >= 0) accountWas[listed[i].container].insert(containerOfPath(was[static_cast<std::size_t>(before[i])].path));
    }

    std::vector<bool> holds(n);
    std::map<std::string_view, std::vector<std::size_t>> holders;  // id -> the holder of each account
    for (const auto& [key, cards] : accounts) {
        const auto& [container, id] = key;
        std::size_t chosen = cards.front();
        if (cards.size() > 1) {
            std::vector<std::size_t> named, restored, kept, unknown;
            for (const std::size_t i : cards) {
                if (listed[i].hasUid && listed[i].fileName == cardFileName(std::string(id))) named.push_back(i);
                const auto role = roleBefore(i);
                if (role == Role::Gone) restored.push_back(i);
                if (role == Role::Holder) kept.push_back(i);
                if (!role) unknown.push_back(i);
            }
            // The holder the last read had in this account, no longer read
            // where it was (an unreadable file keeps its place).
            std::vector<std::size_t> vanished;
            const std::set<std::string_view>& folders = accountWas[container];
            for (std::size_t j = 0; j < was.size(); ++j)
                if (!continued[j] && was[j].role != Role::Copy && was[j].id == id &&
                    folders.count(containerOfPath(was[j].path)) && !unreadable.count(was[j].path))
                    vanished.push_back(j);
            std::optional<std::size_t> legacy;
            if (!last)
                if (auto it = recorded.find(std::string(id)); it != recorded.end())
                    for (const std::size_t i : cards)
                        if (paths[i] == it->second) legacy = i;
            if (!named.empty()) {
                chosen = named.front();
            } else if (!restored.empty()) {
                chosen = oldest(restored);
            } else if (!kept.empty()) {
                chosen = oldest(kept);
            } else if (!vanished.empty() && unknown.size() == 1) {
                // Written anew and renamed while nobody read: the one card
                // of the id nobody knew is the holder, not a copy.
                chosen = unknown.front();
                for (const std::size_t j : vanished) continued[j] = true;
            } else if (legacy) {
                chosen = *legacy;
            } else {
                chosen = oldest(cards);
            }
        }
        holds[chosen] = true;
        holders[id].push_back(chosen);
    }

    Decision decision;
    decision.cards.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        decision.cards[i].copy = !holds[i];
        decision.cards[i].derived = !holds[i];
        decision.cards[i].shared = inStore[listed[i].id] > 1;
    }
    // Held in several accounts: the plain id stays where it was.
    for (const auto& [id, inAccounts] : holders) {
        if (inAccounts.size() < 2) continue;
        std::vector<std::size_t> plain;
        for (const std::size_t i : inAccounts)
            if (before[i] >= 0 && was[static_cast<std::size_t>(before[i])].role != Role::Copy &&
                !was[static_cast<std::size_t>(before[i])].derived)
                plain.push_back(i);
        const std::size_t kept = oldest(plain.empty() ? inAccounts : plain);
        for (const std::size_t i : inAccounts) decision.cards[i].derived = i != kept;
    }

    decision.picture.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        decision.picture.push_back({holds[i] ? Role::Holder : Role::Copy, decision.cards[i].derived, listed[i].inode,
                                    listed[i].modified, std::string(listed[i].digest), std::string(listed[i].id),
                                    std::move(paths[i])});
    // A holder no longer read is remembered while its file is there but
    // unreadable, or while two cards or more of its account still share its
    // id: the first of them that comes back holds it again. A copy keeps
    // its place while its file is unreadable.
    for (std::size_t j = 0; j < was.size(); ++j) {
        if (continued[j]) continue;
        Seen seen = was[j];
        const bool unreadableNow = unreadable.count(seen.path) > 0;
        if (seen.role != Role::Copy) {
            // Its account as it is named now (its folder may be renamed).
            std::string_view account = containerOfPath(seen.path);
            for (const auto& [now, before] : accountWas)
                if (before.count(account)) account = now;
            auto it = accounts.find({account, seen.id});
            if (!unreadableNow && (it == accounts.end() || it->second.size() < 2)) continue;
            seen.role = Role::Gone;
        } else if (!unreadableNow) {
            continue;
        }
        decision.picture.push_back(std::move(seen));
    }
    return decision;
}

bool UidHolders::sameForDecisions(const Picture& a, const Picture& b) {
    if (a.size() != b.size()) return false;
    // Each entry of one by its path and role (a path is read once, and may
    // be remembered once more as a holder gone).
    std::unordered_map<std::string, const Seen*> inB;
    inB.reserve(b.size());
    for (const Seen& s : b) inB.emplace(s.path + static_cast<char>(s.role), &s);
    std::unordered_map<std::string_view, std::size_t> ids;
    for (const Seen& s : a) ++ids[s.id];
    for (const Seen& s : a) {
        auto it = inB.find(s.path + static_cast<char>(s.role));
        if (it == inB.end()) return false;
        const Seen& t = *it->second;
        if (t.id != s.id || t.derived != s.derived) return false;
        // The file of a lone holder, once written again, is found by its path.
        const bool shared = ids[s.id] > 1 || s.role != Role::Holder;
        if (shared && (t.inode != s.inode || t.modified != s.modified || t.digest != s.digest)) return false;
    }
    return true;
}

std::string UidHolders::text(const Picture& picture) {
    std::string out(kHeader);
    for (const Seen& s : picture) {
        out += static_cast<char>(s.role);
        out += s.derived ? '1' : '0';
        out += '\t' + std::to_string(static_cast<std::uint64_t>(s.inode)) + '\t' + std::to_string(s.modified) + '\t' +
               (s.digest.empty() ? std::string("-") : escaped(s.digest)) + '\t' + escaped(s.id) + '\t' +
               escaped(s.path) + '\n';
    }
    return out;
}

std::optional<UidHolders::Picture> UidHolders::parse(std::string_view text) {
    if (!text.starts_with(kHeader)) return std::nullopt;
    text.remove_prefix(kHeader.size());
    Picture out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        const std::vector<std::string> fields = split(text.substr(0, end), "\t");
        text.remove_prefix(end + 1);
        if (fields.size() != 6 || fields[0].size() != 2) return std::nullopt;
        Seen s;
        const char role = fields[0][0];
        if (role != 'H' && role != 'C' && role != 'G') return std::nullopt;
        s.role = static_cast<Role>(role);
        if (fields[0][1] != '0' && fields[0][1] != '1') return std::nullopt;
        s.derived = fields[0][1] == '1';
        const auto inode = number<std::uint64_t>(fields[1]);
        const auto modified = number<std::int64_t>(fields[2]);
        auto digest = fields[3] == "-" ? std::optional<std::string>(std::string()) : unescaped(fields[3]);
        auto id = unescaped(fields[4]);
        auto path = unescaped(fields[5]);
        if (!inode || !modified || !digest || !id || !path || id->empty() ||
            path->find('/') == std::string::npos)
            return std::nullopt;
        s.inode = static_cast<ino_t>(*inode);
        s.modified = *modified;
        s.digest = std::move(*digest);
        s.id = std::move(*id);
        s.path = std::move(*path);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace pf::addressbook
