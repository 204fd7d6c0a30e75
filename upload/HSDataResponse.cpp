/*
 * Serves an in-memory string in slices from a movable offset.
 */
#include "upload/HSDataResponse.h"

#include <algorithm>

HSDataResponse::HSDataResponse(std::string data, int status, pf::net::HTTPHeaderFields headers)
    : data_(std::move(data)), status_(status), headers_(std::move(headers)) {}

void HSDataResponse::setOffset(std::uint64_t offset) { offset_ = std::min<std::uint64_t>(offset, data_.size()); }

std::string HSDataResponse::readDataOfLength(unsigned length) {
    // setOffset keeps offset_ at or below data_.size(), so this subtraction cannot wrap; at the
    // end n is 0 and the slice is empty.
    const std::uint64_t n = std::min<std::uint64_t>(length, data_.size() - offset_);
    std::string slice = data_.substr(offset_, n);
    offset_ += n;
    return slice;
}
