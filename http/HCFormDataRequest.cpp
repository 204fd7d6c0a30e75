/*
 * Builds the body of a form request from two ordered lists kept on the request: text values and
 * file parts. Callers fill the lists through the add and set methods, and each set method first
 * drops every entry of its key. buildPostBody checks that every string can be written in the
 * chosen text encoding. It then writes either a URL-encoded body, used only when there are no file
 * parts, or a multipart body with a boundary made fresh for each build, and passes the result on
 * to HCHTTPRequest's own body step. Any step that fails the request stops the build where it is.
 */
#include "http/HCFormDataRequest.h"

#include <algorithm>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UUID.h"
#include "platform/net/PercentEncoding.h"
#include "platform/net/StringEncoding.h"

namespace {

// Characters escaped beyond those a URL cannot hold, so that only letters,
// digits, "-", "." and "_" stay as they are.
constexpr std::string_view kEscapedInForms = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";

// A name inside a part's quoted header parameter: a quote or a line break
// in it would end the parameter or the header and reshape the body.
std::string quotedParameter(const std::string& text) {
    // Only a double quote, CR and LF are replaced, by their percent forms; every other byte passes
    // unchanged. For example, the name a"b becomes a%22b.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace

// Setting "POST" through setRequestMethod also turns off persistent connections in HCHTTPRequest,
// so a form request never reuses a connection.
HCFormDataRequest::HCFormDataRequest(URL url) : HCHTTPRequest(std::move(url)) {
    postFormat_ = kURLEncodedPostFormat;
    stringEncoding_ = kUTF8StringEncoding;
    setRequestMethod("POST");
}

// A text that does not parse gives the empty URL from URLWithString; it does not throw.
HCFormDataRequest::HCFormDataRequest(std::string_view urlText) : HCFormDataRequest(URLWithString(urlText)) {}

std::shared_ptr<HCFormDataRequest> HCFormDataRequest::requestWithURL(URL url) {
    return std::make_shared<HCFormDataRequest>(std::move(url));
}

std::shared_ptr<HCFormDataRequest> HCFormDataRequest::requestWithURL(std::string_view urlText) {
    return std::make_shared<HCFormDataRequest>(URLWithString(urlText));
}

// HCHTTPRequest's copyWithZone and HEADRequest build through this override, so their copies are
// form requests.
std::shared_ptr<HCHTTPRequest> HCFormDataRequest::makeRequestOfSameClass(const URL& url) const {
    return std::make_shared<HCFormDataRequest>(url);
}

std::shared_ptr<HCHTTPRequest> HCFormDataRequest::copyWithZone() const {
    // The base copy was made through makeRequestOfSameClass, so it really is an HCFormDataRequest
    // and the static cast holds. The form lists are then copied by value, so later additions to
    // either request do not reach the other.
    auto copy = std::static_pointer_cast<HCFormDataRequest>(HCHTTPRequest::copyWithZone());
    copy->postData_ = postData_;
    copy->fileData_ = fileData_;
    copy->postFormat_ = postFormat_;
    copy->stringEncoding_ = stringEncoding_;
    copy->setRequestMethod(requestMethod());
    return copy;
}

// --- Values and parts ------------------------------------------------------------

void HCFormDataRequest::addPostValue(const pf::Value& value, const std::optional<std::string>& key) {
    // A missing key returns before the list is created, so postData() stays nullopt if nothing
    // else has been added.
    if (!key) return;
    if (!postData_) postData_.emplace();
    // The value is turned into text now; changing the caller's value afterwards does not change
    // the form.
    postData_->push_back(PostValue{*key, value.stringValue()});
}

void HCFormDataRequest::setPostValue(const pf::Value& value, const std::optional<std::string>& key) {
    // With a nullopt key nothing is removed, and addPostValue then adds nothing, so the call has
    // no effect.
    if (postData_ && key) {
        auto& values = *postData_;
        values.erase(std::remove_if(values.begin(), values.end(), [&](const PostValue& v) { return v.key == *key; }),
                     values.end());
    }
    addPostValue(value, key);
}

void HCFormDataRequest::addFile(const std::string& path, const std::string& key) {
    addFile(path, std::nullopt, std::nullopt, key);
}

void HCFormDataRequest::addFile(const std::string& path, std::optional<std::string> fileName,
                                std::optional<std::string> contentType, const std::string& key) {
    // failWithError does not stop this method, so the part is still added below. Only the path is
    // stored; the file is read when the body is built.
    if (!pf::FileManager::fileExists(path) || pf::FileManager::isDirectory(path))
        failWithError(hcError(HCErrorBuildingRequest, pf::format("No file exists at %@", path)));
    // The default name is the last path component, so "/tmp/a/photo.JPG" becomes "photo.JPG".
    if (!fileName) fileName = std::filesystem::path(path).filename().string();
    // mimeTypeForFileAtPath gives nullopt for a missing file, and addData then falls back to
    // "application/octet-stream".
    if (!contentType) contentType = mimeTypeForFileAtPath(path);
    addData(path, *fileName, std::move(contentType), key);
}

void HCFormDataRequest::addData(pf::Data data, const std::string& key) {
    addData(std::move(data), "file", std::nullopt, key);
}

void HCFormDataRequest::addData(std::variant<std::string, pf::Data> data, std::string fileName,
                                std::optional<std::string> contentType, const std::string& key) {
    if (!fileData_) fileData_.emplace();
    fileData_->push_back(
        FilePart{key, std::move(fileName), contentType.value_or("application/octet-stream"), std::move(data)});
}

namespace {

// Removes every part whose key matches exactly, keeping the order of the rest; a list that was
// never created stays nullopt.
void removeParts(std::optional<std::vector<HCFormDataRequest::FilePart>>& parts, const std::string& key) {
    if (!parts) return;
    parts->erase(std::remove_if(parts->begin(), parts->end(), [&](const auto& p) { return p.key == key; }),
                 parts->end());
}

}  // namespace

void HCFormDataRequest::setFile(const std::string& path, const std::string& key) {
    removeParts(fileData_, key);
    addFile(path, key);
}

void HCFormDataRequest::setFile(const std::string& path, std::optional<std::string> fileName,
                                std::optional<std::string> contentType, const std::string& key) {
    removeParts(fileData_, key);
    addFile(path, std::move(fileName), std::move(contentType), key);
}

void HCFormDataRequest::setData(pf::Data data, const std::string& key) {
    removeParts(fileData_, key);
    addData(std::move(data), key);
}

void HCFormDataRequest::setData(std::variant<std::string, pf::Data> data, std::string fileName,
                                std::optional<std::string> contentType, const std::string& key) {
    removeParts(fileData_, key);
    addData(std::move(data), std::move(fileName), std::move(contentType), key);
}

// --- The body ------------------------------------------------------------------------

bool HCFormDataRequest::appendPostString(const std::string& text) {
    // encodeText gives nullopt when any character cannot be expressed in stringEncoding_.
    auto bytes = pf::net::encodeText(text, stringEncoding_);
    if (!bytes) {
        failWithError(hcError(HCErrorBuildingRequest,
                              pf::format("The form's text cannot be written in %@", pf::net::ianaNameOfEncoding(stringEncoding_))));
        return false;
    }
    appendPostData(pf::Data{{bytes->begin(), bytes->end()}});
    // This also returns false when the request had already failed before the call, or when
    // appendPostData fails it.
    return !error();
}

std::string HCFormDataRequest::encodeURL(const std::string& text) const {
    // A text that cannot be encoded becomes the empty string rather than an error.
    return pf::net::percentEncode(text, kEscapedInForms, stringEncoding_).value_or(std::string());
}

bool HCFormDataRequest::checkEncodable() {
    auto fits = [this](const std::string& text) { return pf::net::encodeText(text, stringEncoding_).has_value(); };
    auto refuse = [this](const std::string& key) {
        failWithError(hcError(HCErrorBuildingRequest, pf::format("The form field '%@' cannot be written in %@", key,
                                                                 pf::net::ianaNameOfEncoding(stringEncoding_))));
        return false;
    };
    // Text values are checked before file parts, and the first key that does not fit is the one
    // named in the error.
    if (postData_)
        for (const PostValue& v : *postData_)
            if (!fits(v.key) || !fits(v.value)) return refuse(v.key);
    if (fileData_) {
        for (const FilePart& p : *fileData_) {
            if (!fits(p.key) || !fits(p.fileName) || !fits(p.contentType)) return refuse(p.key);
            // The type stands in the part's header as it is: a line break in
            // it would add headers or end the part's head early.
            if (p.contentType.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
                failWithError(hcError(HCErrorBuildingRequest,
                                      pf::format("The content type of the form field '%@' holds a line break", p.key)));
                return false;
            }
        }
    }
    return true;
}

void HCFormDataRequest::buildPostBody() {
    // Both building twice and building after a failure do nothing.
    if (haveBuiltPostBody() || error()) return;
    // The form path is skipped only when both lists are nullopt. Lists that exist but are empty
    // still produce a form body, for example a URL-encoded body with its Content-Type and no
    // bytes.
    if (!postData_ && !fileData_) {
        HCHTTPRequest::buildPostBody();
        return;
    }
    if (!checkEncodable()) return;
    // Any file part turns on streaming from disk, because a part may name a file that is to be
    // read into the body.
    if (fileData_ && !fileData_->empty()) setShouldStreamPostDataFromDisk(true);
    // Any postFormat_ value other than kURLEncodedPostFormat gives multipart.
    if (postFormat_ == kURLEncodedPostFormat) {
        buildURLEncodedPostBody();
    } else {
        buildMultipartFormDataPostBody();
    }
    // The base body step runs only when the form was written without failing.
    if (error()) return;
    HCHTTPRequest::buildPostBody();
}

void HCFormDataRequest::buildURLEncodedPostBody() {
    if (fileData_ && !fileData_->empty()) {
        // Files cannot travel URL-encoded.
        postFormat_ = kMultipartFormDataPostFormat;
        buildMultipartFormDataPostBody();
        return;
    }
    // The header is set even when no values follow.
    addRequestHeader("Content-Type", pf::format("application/x-www-form-urlencoded; charset=%@",
                                                pf::net::ianaNameOfEncoding(stringEncoding_)));
    if (!postData_) return;
    const std::size_t count = postData_->size();
    for (std::size_t i = 0; i < count; ++i) {
        const PostValue& v = (*postData_)[i];
        // Each pair is key=value, with "&" after every pair but the last. For example, {a:"x y"}
        // then {b:"1"} gives "a=x%20y&" and then "b=1".
        if (!appendPostString(pf::format("%@=%@%@", encodeURL(v.key), encodeURL(v.value), i + 1 < count ? "&" : "")))
            return;
    }
}

void HCFormDataRequest::buildMultipartFormDataPostBody() {
    const std::string charset = pf::net::ianaNameOfEncoding(stringEncoding_);
    // A fresh UUID makes the boundary unlikely to appear inside any value or file.
    const std::string boundary = "0xKhTmLbOuNdArY-" + pf::newUUIDString();
    addRequestHeader("Content-Type", pf::format("multipart/form-data; charset=%@; boundary=%@", charset, boundary));

    if (!appendPostString(pf::format("--%@\r\n", boundary))) return;
    // The CRLF before the dashes ends the previous part's content. With one value k=v and no files
    // the body is "--B\r\nContent-Disposition: form-data; name="k"\r\n\r\nv\r\n--B--\r\n".
    const std::string separator = pf::format("\r\n--%@\r\n", boundary);
    const std::size_t files = fileData_ ? fileData_->size() : 0;
    if (postData_) {
        const std::size_t count = postData_->size();
        for (std::size_t i = 0; i < count; ++i) {
            const PostValue& v = (*postData_)[i];
            if (!appendPostString(
                    pf::format("Content-Disposition: form-data; name=\"%@\"\r\n\r\n", quotedParameter(v.key))) ||
                !appendPostString(v.value))
                return;
            // A separator follows a value only if another value or any file part comes after it,
            // so the last part is closed by the final delimiter instead.
            if ((i + 1 < count || files > 0) && !appendPostString(separator)) return;
        }
    }
    for (std::size_t i = 0; i < files; ++i) {
        const FilePart& part = (*fileData_)[i];
        if (!appendPostString(pf::format("Content-Disposition: form-data; name=\"%@\"; filename=\"%@\"\r\n",
                                         quotedParameter(part.key), quotedParameter(part.fileName))) ||
            !appendPostString(pf::format("Content-Type: %@\r\n\r\n", part.contentType)))
            return;
        // Parts that hold a path are read from the file now; parts that hold bytes are appended as
        // they are.
        if (const auto* path = std::get_if<std::string>(&part.data)) {
            if (!appendPostDataFromFile(*path)) return;
        } else {
            appendPostData(std::get<pf::Data>(part.data));
            if (error()) return;
        }
        if (i + 1 < files && !appendPostString(separator)) return;
    }
    // The result is not checked because nothing follows; a failure here still shows in error(),
    // which buildPostBody tests.
    appendPostString(pf::format("\r\n--%@--\r\n", boundary));
}
