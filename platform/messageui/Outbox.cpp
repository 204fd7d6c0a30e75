#include "platform/messageui/Outbox.h"

#include <cassert>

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
    pf::DateFormatter stamp("yyyyMMdd-HHmmss", "UTC");
    std::string base = std::string(kind) + "-" + stamp.stringFromDate(pf::Clock::date()) + "-";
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

}  // namespace pf::messageui
