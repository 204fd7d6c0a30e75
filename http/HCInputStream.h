#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class HCHTTPRequest;

// The body stream of a request: reads a file or bytes in memory for the
// transport, counts every byte read into the class-wide bandwidth accounting
// and, while a bandwidth limit applies, reads in limited portions and lets
// the request put its transfer to sleep.
//
// Bytes in memory are read in place, never copied.
//
// Thread safety: one thread reads a stream (the thread that runs its
// request); the throttling decision of every read is serialised over all
// streams by a class-wide lock.
class HCInputStream {
public:
    enum class Status { NotOpen, Opening, Open, Reading, Writing, AtEnd, Closed, Error };

    // A stream over the file at `path`, reporting to `request` (not kept
    // alive by the stream).
    static std::shared_ptr<HCInputStream> inputStreamWithFileAtPath(const std::string& path,
                                                                    std::weak_ptr<HCHTTPRequest> request);
    // A stream over `data`, which must not change while it is read.
    static std::shared_ptr<HCInputStream> inputStreamWithData(std::shared_ptr<const pf::Data> data,
                                                              std::weak_ptr<HCHTTPRequest> request);

    ~HCInputStream();
    HCInputStream(const HCInputStream&) = delete;
    HCInputStream& operator=(const HCInputStream&) = delete;

    // Opens the source; a file that cannot be opened puts the stream in
    // Status::Error with the reason in streamError().
    void open();
    void close();

    // Up to `maxLength` bytes into `buffer` (fewer under a bandwidth limit):
    // the count, 0 at the end, -1 on error.
    long long read(std::uint8_t* buffer, std::size_t maxLength);
    bool hasBytesAvailable() const;

    Status streamStatus() const { return status_; }
    const pf::Error& streamError() const { return error_; }

    // Properties kept for the transport, by name.
    pf::Value propertyForKey(const std::string& key) const;
    bool setProperty(pf::Value value, const std::string& key);

    const std::weak_ptr<HCHTTPRequest>& request() const { return request_; }

    class Source;
    struct Token {};
    HCInputStream(Token, std::unique_ptr<Source> source, std::weak_ptr<HCHTTPRequest> request);

private:
    std::unique_ptr<Source> stream_;  // the wrapped source, owned
    std::weak_ptr<HCHTTPRequest> request_;
    Status status_ = Status::NotOpen;
    pf::Error error_;
    pf::Dictionary properties_;
};
