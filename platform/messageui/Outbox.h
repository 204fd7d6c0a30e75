#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace pf::messageui {

// The folders where sent messages and kept drafts are written, inside the
// application's home: Library/Outbox/ and Library/Drafts/. A message is one
// file, named after the kind and the clock: "sms-20240102-030405-1.txt",
// "mail-20240102-030405-1.eml"; the number makes names unique.
//
// Thread safety: main thread only (names are chosen, then written).
class Outbox {
public:
    static std::filesystem::path folder();
    static std::filesystem::path draftsFolder();

    // A name in `folder` not in use yet: "<kind>-<date>-<n><extension>".
    static std::filesystem::path freePath(const std::filesystem::path& folder, std::string_view kind,
                                          std::string_view extension);

    // Writes `bytes` under a free name (atomically: never half a file);
    // nullopt with `error` set when the folder or the file cannot be made.
    static std::optional<std::filesystem::path> write(const std::filesystem::path& folder, std::string_view kind,
                                                      std::string_view extension, std::string_view bytes,
                                                      pf::Error* error = nullptr);
};

}  // namespace pf::messageui
