/*
 * Names, writes and reads back message files in the outbox and drafts folders. freePath builds a
 * name from the current UTC second and a running number, and write creates the folder and then
 * writes the file under that name. textMessagesSince lists the "sms-" files whose stamp is not
 * earlier than the given second, sorts them by stamp and number, and splits each file at its first
 * blank line: the header above gives the recipients and date, and the rest is the body.
 */
#include "platform/messageui/Outbox.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"

namespace pf::messageui {

std::filesystem::path Outbox::folder() { return pf::Sandbox::library() / "Outbox"; }

std::filesystem::path Outbox::draftsFolder() { return pf::Sandbox::library() / "Drafts"; }

std::filesystem::path Outbox::freePath(const std::filesystem::path& folder, std::string_view kind,
                                       std::string_view extension) {
    assert(pf::isMainThread());
    // The stamp holds whole seconds only, so files written within the same second differ only by
    // n.
    pf::DateFormatter stamp("yyyyMMdd-HHmmss", "UTC");
    std::string base = std::string(kind) + "-" + stamp.stringFromDate(pf::Clock::date()) + "-";
    // n counts up from 1 and stops at the first number for which neither the file nor its
    // ".attachments" folder exists.
    for (int n = 1;; ++n) {
        std::filesystem::path p = folder / (base + std::to_string(n) + std::string(extension));
        // Attachments of a message sit in "<name>.attachments", so that name
        // must be free too.
        std::filesystem::path side = p;
        side += ".attachments";
        if (!pf::FileManager::fileExists(p) && !pf::FileManager::fileExists(side)) return p;
    }
}

std::optional<std::filesystem::path> Outbox::write(const std::filesystem::path& folder, std::string_view kind,
                                                   std::string_view extension, std::string_view bytes,
                                                   pf::Error* error) {
    if (!pf::FileManager::createDirectory(folder, true, error)) return std::nullopt;
    std::filesystem::path path = freePath(folder, kind, extension);
    if (!pf::FileManager::writeAtomically(path, bytes, error)) return std::nullopt;
    return path;
}

std::string Outbox::bodyAsWritten(std::string_view body) {
    std::string out(body);
    // For example "Hi" gains a line end, while an empty body or one that already ends in a line
    // end is returned unchanged.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stamp and running number of a text message's name
// ("sms-20240102-030405-1.txt"); nullopt for any other name.
std::optional<std::pair<std::string, long>> textMessageName(const std::string& name) {
    constexpr std::string_view kPrefix = "sms-", kSuffix = ".txt";
    constexpr std::size_t kStamp = 15;  // "yyyyMMdd-HHmmss"
    // The name must be longer than prefix, stamp, dash and suffix together, which leaves room for
    // a number of at least one digit; "sms-<stamp>-12.txt" yields the stamp and 12.
    if (name.size() <= kPrefix.size() + kStamp + 1 + kSuffix.size() || name.rfind(kPrefix, 0) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    const std::string stamp = name.substr(kPrefix.size(), kStamp);
    const std::string_view number(name.data() + kPrefix.size() + kStamp + 1,
                                  name.size() - kPrefix.size() - kStamp - 1 - kSuffix.size());
    // The stamp must be eight digits, a dash and six digits, followed by a dash before the number;
    // numbers longer than nine digits are refused, so std::atol stays within a long.
    if (!allDigits(std::string_view(stamp).substr(0, 8)) || stamp[8] != '-' ||
        !allDigits(std::string_view(stamp).substr(9)) || name[kPrefix.size() + kStamp] != '-' || !allDigits(number) ||
        number.size() > 9)
        return std::nullopt;
    return std::make_pair(stamp, std::atol(std::string(number).c_str()));
}

}  // namespace

std::vector<Outbox::TextMessage> Outbox::textMessagesSince(const std::filesystem::path& folder, Date since) {
    // Floored to the whole second, so a `since` with a fraction still matches a file stamped in
    // that same second, whose written date has no fraction.
    const Date second{std::floor(since.secondsSince1970)};
    const std::string firstStamp = pf::DateFormatter("yyyyMMdd-HHmmss", "UTC").stringFromDate(second);
    const pf::DateFormatter dates("yyyy-MM-dd HH:mm:ss Z", "UTC");

    // Names carry the second they were written in: older ones are not read.
    std::vector<std::pair<std::pair<std::string, long>, std::filesystem::path>> named;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto key = textMessageName(name);
        // Stamps are fixed-width digits, so string order is time order, and older files are
        // skipped without being opened.
        if (!key || key->first < firstStamp) continue;
        struct stat st {};
        // lstat does not follow links, so symbolic links and folders are passed over.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        named.emplace_back(std::move(*key), it->path());
    }
    // Pairs sort by stamp first and then by the number as an integer, so -9 comes before -10
    // within the same second.
    std::sort(named.begin(), named.end());

    std::vector<TextMessage> out;
    for (const auto& [key, path] : named) {
        std::optional<std::string> text = pf::FileManager::readFile(path);
        if (!text) continue;
        TextMessage message;
        message.path = path;
        std::istringstream in(*text);
        std::string line;
        bool headed = false;
        std::optional<Date> date;
        // The header runs up to the first empty line; lines other than To: and Date: are ignored,
        // and a later Date: line replaces an earlier one.
        while (std::getline(in, line)) {
            if (line.empty()) {
                headed = true;
                break;
            }
            if (line.rfind("To: ", 0) == 0) message.recipients.push_back(line.substr(4));
            else if (line.rfind("Date: ", 0) == 0) date = dates.dateFromString(line.substr(6));
        }
        // A file is skipped if it has no blank line, has no readable Date:, or has a header date
        // earlier than the floored `since`, even when its name passed.
        if (!headed || !date || *date < second) continue;
        message.date = *date;
        const auto bodyStart = in.tellg();
        // tellg points just past the blank line, so the body is the rest of the file byte for
        // byte; tellg is -1 only when the stream has failed.
        message.body = bodyStart < 0 ? std::string() : text->substr(static_cast<std::size_t>(bodyStart));
        out.push_back(std::move(message));
    }
    return out;
}

}  // namespace pf::messageui
