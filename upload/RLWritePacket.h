#pragma once

#include <cstddef>
#include <string>

// One queued write of an RLSocket: the bytes, how many left, its tag and
// time-out (seconds; negative: none).
struct RLWritePacket {
    std::string buffer;
    std::size_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
};
