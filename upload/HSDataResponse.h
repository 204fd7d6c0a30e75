#pragma once

#include <memory>
#include <string>

#include "upload/HSResponse.h"

// A body held in memory, with the status and header fields it goes out with
// (200 and none unless given).
class HSDataResponse : public HSResponse {
public:
    explicit HSDataResponse(std::string data, int status = 200, pf::net::HTTPHeaderFields headers = {});

    std::uint64_t contentLength() override { return data_.size(); }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t offset) override;
    std::string readDataOfLength(unsigned length) override;
    pf::net::HTTPHeaderFields httpHeaders() override { return headers_; }
    int status() override { return status_; }

    const std::string& data() const { return data_; }

private:
    std::string data_;
    std::uint64_t offset_ = 0;  // data_[offset_, end) is still to go
    int status_;
    pf::net::HTTPHeaderFields headers_;
};
