#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One queued read of an RLSocket: to a fixed length, up to and including a
// terminator (with an optional maximum), or whatever bytes are there. A plain
// record that the socket fills; the terminator arithmetic lives here so it
// can be checked on its own.
class RLReadPacket {
public:
    // `length` > 0 makes a fixed-length read; otherwise a terminator read when
    // `term` is given, else a read of all available bytes.
    RLReadPacket(std::size_t length, double timeout, long tag, bool readAllAvailable, std::optional<std::string> term,
                 std::int64_t maxLength);

    // How many bytes a terminator read may take without passing the
    // terminator: the terminator's length less the longest of its proper
    // prefixes that ends what was received; never more than the maximum
    // allows.
    std::size_t readLengthForTerm() const;
    // How many bytes a pre-buffering terminator read takes at once: 256, or
    // what the maximum leaves.
    std::size_t prebufferReadLengthForTerm() const;
    // After `numBytes` more arrived: when the terminator is among them, cuts
    // the read just after it and answers the bytes that followed (for the
    // next read); nullopt while it is not there.
    std::optional<std::string> searchForTermAfterPreBuffering(std::size_t numBytes);

    bool isFixedLength() const { return !term && !readAllAvailableData; }

    std::string buffer;          // buffer[0, bytesDone) is what was read
    std::size_t bytesDone = 0;
    double timeout = -1;         // seconds; negative: none
    std::int64_t maxLength = 0;  // terminator reads only; 0 or negative: none
    long tag = 0;
    std::optional<std::string> term;
    bool readAllAvailableData = false;
    // A terminator read that reaches its maximum is handed out as it stands
    // (without the terminator) instead of closing the socket.
    bool handOutAtMaximum = false;

    static constexpr std::size_t kPrebufferBytes = 256;
};
