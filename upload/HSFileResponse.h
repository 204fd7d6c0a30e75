#pragma once

#include <string>

#include "platform/foundation/UniqueFd.h"
#include "upload/HSResponse.h"

// A body read from a file, opened when the response is made; its length is
// the file's size then.
class HSFileResponse : public HSResponse {
public:
    explicit HSFileResponse(std::string filePath);

    // The file could be opened.
    bool isValid() const { return fileHandle_.valid(); }
    const std::string& filePath() const { return filePath_; }

    std::uint64_t contentLength() override { return length_; }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = offset; }
    std::string readDataOfLength(unsigned length) override;

private:
    std::string filePath_;
    pf::UniqueFd fileHandle_;
    std::uint64_t length_ = 0;
    std::uint64_t offset_ = 0;
};
