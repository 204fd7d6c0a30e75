#pragma once

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace tabulink::test {

// A script of the address book's tests run with /usr/bin/python3 (where
// python3-vobject is installed): `available` is false when vobject is
// missing (the script exits with 2); else `json` is what it printed, or
// `failure` says why there is none.
struct VobjectRun {
    bool available = false;
    nlohmann::json json;
    std::string failure;
};

inline VobjectRun runVobjectScript(const std::string& script, const std::string& argument) {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    const auto run = runCommand("/usr/bin/python3 '" + std::string(source ? source : ".") +
                                "/tests/platform/addressbook/" + script + "' '" + argument + "' 2>&1");
    VobjectRun out;
    out.available = run.status != 2;
    if (!out.available) return out;
    if (run.status != 0) {
        out.failure = run.output;
        return out;
    }
    out.json = nlohmann::json::parse(run.output, nullptr, false);
    if (out.json.is_discarded()) out.failure = "not JSON: " + run.output;
    return out;
}

// Every card file under `folder` as vobject reads it (vobject_cards.py):
// per file its "file", "cards" and the first card's "lines" ({"name",
// "group", "params", "value"}), or its "error".
inline VobjectRun readCardsWithVobject(const std::filesystem::path& folder) {
    return runVobjectScript("vobject_cards.py", folder.string());
}

// The lines of the card whose FN is `name` in a readCardsWithVobject()
// result; null when there is none.
inline nlohmann::json vobjectLinesOf(const nlohmann::json& files, const std::string& name) {
    for (const auto& entry : files)
        if (entry.contains("lines"))
            for (const auto& line : entry["lines"])
                if (line["name"] == "FN" && line["value"] == name) return entry["lines"];
    return nullptr;
}

}  // namespace tabulink::test
