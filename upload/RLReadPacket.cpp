/*
 * Holds one pending socket read and works out how much more to read when the read ends at a
 * terminator. readLengthForTerm asks for just enough bytes to perhaps complete the terminator
 * without going past it, and prebufferReadLengthForTerm asks for a larger chunk.
 * searchForTermAfterPreBuffering finds the terminator in that chunk and cuts off what follows it.
 * A positive maxLength caps how far either length lets bytesDone grow.
 */
#include "upload/RLReadPacket.h"

#include <algorithm>

RLReadPacket::RLReadPacket(std::size_t length, double timeout, long tag, bool readAllAvailable,
                           std::optional<std::string> term, std::int64_t maxLength)
    : buffer(length, '\0'),
      timeout(timeout),
      maxLength(maxLength),
      tag(tag),
      term(std::move(term)),
      readAllAvailableData(readAllAvailable) {}

std::size_t RLReadPacket::readLengthForTerm() const {
    // Without a terminator, reads go one byte at a time.
    const std::size_t termLength = term ? term->size() : 1;
    std::size_t result = termLength;
    if (termLength > 1) {
        // The longest proper prefix of the terminator that ends what came.
        for (std::size_t j = std::min(termLength - 1, bytesDone); j > 0; --j) {
            if (buffer.compare(bytesDone - j, j, *term, 0, j) == 0) {
                result = termLength - j;
                break;
            }
        }
    }
    if (maxLength > 0) {
        const auto max = static_cast<std::size_t>(maxLength);
        // For example, maxLength 100 with bytesDone 100 gives 0.
        result = std::min(result, max > bytesDone ? max - bytesDone : 0);
    }
    return result;
}

std::size_t RLReadPacket::prebufferReadLengthForTerm() const {
    std::size_t result = kPrebufferBytes;
    if (maxLength > 0) {
        const auto max = static_cast<std::size_t>(maxLength);
        result = std::min(result, max > bytesDone ? max - bytesDone : 0);
    }
    return result;
}

std::optional<std::string> RLReadPacket::searchForTermAfterPreBuffering(std::size_t numBytes) {
    if (!term || term->empty()) return std::nullopt;
    const std::size_t termLength = term->size();
    // Only the new bytes, and the few before them that could start the
    // terminator, need looking at.
    const std::size_t before = bytesDone - numBytes;
    // For example, with a 4-byte terminator and 10 old bytes, the search starts at 7, so a
    // terminator that straddles old and new bytes is still found.
    std::size_t i = before + 1 > termLength ? before + 1 - termLength : 0;
    for (; i + termLength <= bytesDone; ++i) {
        if (buffer.compare(i, termLength, *term) == 0) {
            // The bytes after the terminator go back to the caller, and bytesDone stops at the
            // terminator's end.
            std::string overflow = buffer.substr(i + termLength, bytesDone - i - termLength);
            bytesDone = i + termLength;
            return overflow;
        }
    }
    return std::nullopt;
}
