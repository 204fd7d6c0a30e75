#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/security/EncryptedFileStore.h"

namespace pf::security {

// Asks for a passphrase on a terminal: writes `prompt` to `outFd`, reads one
// line from `inFd` with echo switched off (and restored afterwards), and ends
// the line on `outFd`. nullopt when `inFd` is not a terminal or nothing could
// be read (end of input). A read interrupted by a signal goes on unless
// `abandon` (when given) answers true: the question is then given up
// (nullopt), the terminal as it was.
std::optional<std::string> readPassphrase(int inFd, int outFd, const std::string& prompt,
                                          const std::function<bool()>& abandon = {});

// The passphrase of the secret file at `path`, asked on standard input and
// standard error. A new file's passphrase is asked twice and must match.
EncryptedFileStore::PassphraseSource terminalPassphraseSource(std::filesystem::path path, int inFd, int outFd);

}  // namespace pf::security
