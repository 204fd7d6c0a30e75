/*
 * Feeds a request body to the transport from either a file or shared bytes in memory, behind the
 * Source interface. A stream moves from NotOpen to Open on a successful open, and then to AtEnd,
 * Error or Closed. Each read first takes a lock shared by all streams to consult the bandwidth
 * throttle, which may shrink the read and let the request throttle itself. The bytes read are then
 * added to the throttle's usage count. The request is held weakly, so a stream can outlive it.
 */
#include "http/HCInputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "http/HCBandwidthThrottle.h"
#include "http/HCHTTPRequest.h"
#include "platform/foundation/UniqueFd.h"

// Where the bytes come from: a file or a buffer.
class HCInputStream::Source {
public:
    virtual ~Source() = default;
    // An error when the source cannot be read at all.
    virtual pf::Error open() = 0;
    virtual void close() = 0;
    // The count, 0 at the end, -1 with `error` set.
    virtual long long read(std::uint8_t* buffer, std::size_t length, pf::Error& error) = 0;
    virtual bool atEnd() const = 0;
};

namespace {

// Serialises the throttling decision of reads over all streams.
std::mutex& throttlingLock() {
    // The mutex is allocated once and never freed, so reads during program exit still find it.
    static auto* m = new std::mutex;
    return *m;
}

class FileSource final : public HCInputStream::Source {
public:
    explicit FileSource(std::string path) : path_(std::move(path)) {}

    pf::Error open() override {
        // Opening an already open file does nothing.
        if (fd_) return {};
        fd_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd_) return pf::posixError(errno, "open", path_);
        return {};
    }
    void close() override { fd_.reset(); }
    long long read(std::uint8_t* buffer, std::size_t length, pf::Error& error) override {
        for (;;) {
            ssize_t n = ::read(fd_.get(), buffer, length);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = pf::posixError(errno, "read", path_);
                return -1;
            }
            // The end is seen only when a read returns 0 for a non-empty request. The last bytes
            // of a file come back with the stream still open, and the following read returns 0.
            if (n == 0 && length > 0) atEnd_ = true;
            return n;
        }
    }
    bool atEnd() const override { return atEnd_; }

private:
    const std::string path_;
    pf::UniqueFd fd_;
    bool atEnd_ = false;
};

class DataSource final : public HCInputStream::Source {
public:
    explicit DataSource(std::shared_ptr<const pf::Data> data) : data_(std::move(data)) {}

    pf::Error open() override { return {}; }
    void close() override {}
    long long read(std::uint8_t* buffer, std::size_t length, pf::Error&) override {
        // A null buffer reads as empty. offset_ never passes size, so the subtraction cannot wrap.
        const std::size_t size = data_ ? data_->bytes.size() : 0;
        const std::size_t n = std::min(length, size - offset_);
        if (n > 0) std::memcpy(buffer, data_->bytes.data() + offset_, n);
        offset_ += n;
        return static_cast<long long>(n);
    }
    // The end is reached in the same read that delivers the last byte. For 10 bytes read 4, 4 and
    // 2 at a time, the third read sets AtEnd.
    bool atEnd() const override { return offset_ >= (data_ ? data_->bytes.size() : 0); }

private:
    std::shared_ptr<const pf::Data> data_;
    std::size_t offset_ = 0;  // bytes [0, offset_) have been read
};

}  // namespace

HCInputStream::HCInputStream(Token, std::unique_ptr<Source> source, std::weak_ptr<HCHTTPRequest> request)
    : stream_(std::move(source)), request_(std::move(request)) {}

HCInputStream::~HCInputStream() = default;

std::shared_ptr<HCInputStream> HCInputStream::inputStreamWithFileAtPath(const std::string& path,
                                                                        std::weak_ptr<HCHTTPRequest> request) {
    return std::make_shared<HCInputStream>(Token{}, std::make_unique<FileSource>(path), std::move(request));
}

std::shared_ptr<HCInputStream> HCInputStream::inputStreamWithData(std::shared_ptr<const pf::Data> data,
                                                                  std::weak_ptr<HCHTTPRequest> request) {
    return std::make_shared<HCInputStream>(Token{}, std::make_unique<DataSource>(std::move(data)),
                                           std::move(request));
}

void HCInputStream::open() {
    // Only a stream that was never opened opens. A closed stream cannot be reopened.
    if (status_ != Status::NotOpen) return;
    error_ = stream_->open();
    status_ = error_ ? Status::Error : Status::Open;
}

void HCInputStream::close() {
    stream_->close();
    // An Error status survives close, so streamError still explains the failure.
    if (status_ != Status::Error) status_ = Status::Closed;
}

long long HCInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    // AtEnd reads as 0, while NotOpen, Closed and Error read as -1.
    if (status_ != Status::Open) return status_ == Status::AtEnd ? 0 : -1;
    {
        std::lock_guard<std::mutex> lock(throttlingLock());
        HCBandwidthThrottle& throttle = HCBandwidthThrottle::shared();
        if (throttle.isBandwidthThrottled()) {
            std::uint64_t allowed = throttle.maxUploadReadLength();
            // An allowance at or below the request caps the read. With maxLength 65536, an
            // allowance of 8000 gives 8000, an allowance of 0 gives 1, and 100000 leaves 65536.
            if (allowed <= maxLength) maxLength = allowed == 0 ? 1 : static_cast<std::size_t>(allowed);
            if (auto request = request_.lock()) request->performThrottling();
        }
    }
    long long n = stream_->read(buffer, maxLength, error_);
    if (n < 0) {
        status_ = Status::Error;
        return -1;
    }
    // Bytes are counted after the read, outside the lock.
    if (n > 0) HCBandwidthThrottle::shared().incrementBandwidthUsedInLastSecond(static_cast<std::uint64_t>(n));
    if (stream_->atEnd()) status_ = Status::AtEnd;
    return n;
}

bool HCInputStream::hasBytesAvailable() const { return status_ == Status::Open && !stream_->atEnd(); }

pf::Value HCInputStream::propertyForKey(const std::string& key) const {
    auto it = properties_.find(key);
    return it == properties_.end() ? pf::Value() : it->second;
}

bool HCInputStream::setProperty(pf::Value value, const std::string& key) {
    properties_[key] = std::move(value);
    return true;
}
