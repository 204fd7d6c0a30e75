#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/HCHTTPRequest.h"

// A request that carries an HTML form: named text values and, optionally,
// files, sent as a URL-encoded body or as multipart form data with the
// matching "Content-Type". Everything else (headers, authentication,
// redirects, reading the reply, reporting) is HCHTTPRequest's.
//
// The road of the service clients:
//
//     auto request = HCFormDataRequest::requestWithURL(url);  // "POST", URL-encoded, UTF-8
//     request->addPostValue(to, "To");                           // in call order
//     request->setUsername(sid);                                  // Basic authentication
//     request->setPassword(token);
//     request->startSynchronous();                                // on a worker thread
//     request->responseStatusCode(); request->responseString(); request->error();
//
// or setCompletionBlock()/setFailedBlock() and startAsynchronous(), the
// blocks then running on the main thread. A reply of any status is a
// completion; only transport failures, time-outs, refused authentication,
// cancellation, bad URLs and too many redirects are failures.
//
// A form request never shares a connection with another ("POST").
//
// Thread safety: as HCHTTPRequest; fill the form before starting it.
class HCFormDataRequest : public HCHTTPRequest {
public:
    // Body formats.
    static constexpr std::int32_t kMultipartFormDataPostFormat = 0;
    static constexpr std::int32_t kURLEncodedPostFormat = 1;

    struct PostValue {
        std::string key;
        std::string value;
    };
    struct FilePart {
        std::string key;
        std::string fileName;
        std::string contentType;
        // A file's path, or the bytes themselves.
        std::variant<std::string, pf::Data> data;
    };

    // Method "POST", URL-encoded, UTF-8.
    explicit HCFormDataRequest(URL url);
    explicit HCFormDataRequest(std::string_view urlText);
    static std::shared_ptr<HCFormDataRequest> requestWithURL(URL url);
    static std::shared_ptr<HCFormDataRequest> requestWithURL(std::string_view urlText);

    // --- Text values -------------------------------------------------------

    // Appends {key, the value's text} (a number as its decimal text). A
    // missing key adds nothing; the same key twice keeps both, in order.
    void addPostValue(const pf::Value& value, const std::optional<std::string>& key);
    // Removes every value of the key (exact case), then appends.
    void setPostValue(const pf::Value& value, const std::optional<std::string>& key);

    // --- Files ---------------------------------------------------------------

    // Nothing (or a folder) at `path` fails the request at once with "No
    // file exists at <path>"; the part is added all the same. The file name
    // defaults to the path's last component, the type to the file's MIME type.
    void addFile(const std::string& path, const std::string& key);
    void addFile(const std::string& path, std::optional<std::string> fileName, std::optional<std::string> contentType,
                 const std::string& key);
    // Bytes as a part named "file" of type "application/octet-stream".
    void addData(pf::Data data, const std::string& key);
    void addData(std::variant<std::string, pf::Data> data, std::string fileName, std::optional<std::string> contentType,
                 const std::string& key);
    // Each removes the parts of the key first.
    void setFile(const std::string& path, const std::string& key);
    void setFile(const std::string& path, std::optional<std::string> fileName, std::optional<std::string> contentType,
                 const std::string& key);
    void setData(pf::Data data, const std::string& key);
    void setData(std::variant<std::string, pf::Data> data, std::string fileName, std::optional<std::string> contentType,
                 const std::string& key);

    // --- The body -------------------------------------------------------------

    // Builds the form's body (once), then the request's own body step.
    void buildPostBody() override;
    void buildURLEncodedPostBody();
    void buildMultipartFormDataPostBody();
    // The text's bytes in stringEncoding(); false (the request failed) when
    // it cannot be written in that encoding.
    bool appendPostString(const std::string& text);
    // Percent-escapes `text` in stringEncoding(): only ASCII letters,
    // digits, "-", "." and "_" stay; a blank is "%20". Empty when the text
    // cannot be written in the encoding.
    std::string encodeURL(const std::string& text) const;

    std::shared_ptr<HCHTTPRequest> copyWithZone() const override;

    // --- Fields ----------------------------------------------------------------

    // nullopt until the first value (or part) is added.
    const std::optional<std::vector<PostValue>>& postData() const { return postData_; }
    void setPostData(std::optional<std::vector<PostValue>> data) { postData_ = std::move(data); }
    const std::optional<std::vector<FilePart>>& fileData() const { return fileData_; }
    void setFileData(std::optional<std::vector<FilePart>> data) { fileData_ = std::move(data); }
    std::int32_t postFormat() const { return postFormat_; }
    void setPostFormat(std::int32_t format) { postFormat_ = format; }
    std::uint64_t stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(std::uint64_t encoding) { stringEncoding_ = encoding; }

protected:
    std::shared_ptr<HCHTTPRequest> makeRequestOfSameClass(const URL& url) const override;

private:
    // Fails the request unless every key, value and file name can be written
    // in stringEncoding(), and no content type holds a line break: nothing
    // is dropped from a form silently, nothing reshapes it.
    bool checkEncodable();

    std::optional<std::vector<PostValue>> postData_;
    std::optional<std::vector<FilePart>> fileData_;
    std::int32_t postFormat_ = kURLEncodedPostFormat;
    std::uint64_t stringEncoding_ = kUTF8StringEncoding;
};
