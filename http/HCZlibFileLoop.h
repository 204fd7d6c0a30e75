#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The file-to-file loop that the compressor and the decompressor share: the
// source is read in chunks of kHCZlibFileChunkLength bytes, each chunk goes
// through the object's chunk operation and the output is written to the
// destination. Failures are code-11 errors whose texts begin with `verb`
// ("Compression" or "Decompression").
inline constexpr std::size_t kHCZlibFileChunkLength = 262144;

struct HCZlibFileCoder {
    // The object's stream is set up and not ended.
    std::function<bool()> streamReady;
    // One chunk; `lastChunk` is true when the source has no more bytes.
    std::function<std::optional<pf::Data>(const std::uint8_t* bytes, std::size_t length, bool lastChunk,
                                          pf::Error* error)>
        code;
    // Called once the source is used up: the output that is still owed
    // (the end of a compressed stream whose last chunk was full-sized).
    std::function<std::optional<pf::Data>(pf::Error* error)> finish;
    // Ends the stream; an error when zlib reports one.
    std::function<pf::Error()> closeStream;
};

// YES on success. A destination file already created stays on disk with what
// was written so far.
bool hcZlibCodeFile(const std::string& sourcePath, const std::string& destinationPath, const char* verb,
                    const HCZlibFileCoder& coder, pf::Error* error);
