#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/UniqueFd.h"
#include "upload/HSConnection.h"
#include "upload/VTMultipartUpload.h"

// The upload server's connection: every GET or HEAD under the page's token
// gets the upload page; a POST there carries one file in a multipart form,
// written to a temporary file of its own and announced by the notification
// kFileUploadedNotification, whose observer (the upload screen) takes it in.
// The reply says whether the file was taken (2xx) or why not (4xx with the
// reason on the page).
//
// Only requests whose path begins with "/" + token + "/" are served (others
// get 404), and a POST whose Origin is another site's is refused (403), so
// neither a machine that cannot see the screen nor a page of another site
// open in the same browser can drop files. A connection is admitted to the
// server's slots only by a request line under the token (HSServer keeps
// the others apart and closes them soon). Every refusal carries a page that
// says why: the upload page with the reason above its form under the token,
// a short text elsewhere.
//
// An uploaded file's name keeps only its last component after "/" or "\";
// a name that is empty, "." or "..", starts with "." (the Files tab would
// not show it), holds control characters (C0, DEL or C1) or is longer than
// kMaxFileNameBytes is refused. One file is taken per upload; the reply
// names the file parts after the first, which are not saved. A file may hold up to kMaxFileBytes, whatever the form around
// it adds (up to kMaxFormBytes). Each temporary file (kTemporaryFilePrefix
// and six letters or digits, in the home's temporary folder) is removed
// whatever the outcome, and those a killed program left are removed at the
// next start (removeLeftoverUploads). A stored file is readable as the
// program's other documents are (0644).
//
// Thread safety: the server's run loop only (the main one).
class VTHTTPConnection : public HSConnection {
public:
    static constexpr const char* kFileUploadedNotification = "WiFiAFileUploaded";
    static constexpr std::size_t kMaxFileNameBytes = 255;
    static constexpr std::uint64_t kMaxFileBytes = 100ull * 1024 * 1024;
    // What a form may add around the file: part headers, delimiters and the
    // page's other fields.
    static constexpr std::uint64_t kMaxFormBytes = 64 * 1024;
    static constexpr const char* kTemporaryFilePrefix = "upload-";
    // The page's template in the bundle.
    static constexpr const char* kPageResource = "upload.html";

    VTHTTPConnection(std::shared_ptr<RLSocket> socket, std::weak_ptr<HSServer> server, std::string token);
    ~VTHTTPConnection() override;

    bool isBrowseable(const std::string& path);
    // The upload page; an outcome line above the form when given.
    std::string createBrowseableIndex(const std::string& path, const std::string& outcome = "");
    bool supportsPOST_withSize(const std::string& method, std::uint64_t size);

    bool admitsAtConnect() override { return false; }
    bool admitsRequest(const std::string& method, const std::string& target) override;
    std::string errorPage(int status, const std::string& why) override;
    std::uint64_t maxBodyBytes() override { return kMaxFileBytes + kMaxFormBytes; }
    bool supportsMethod_atPath(const std::string& method, const std::string& path) override;
    bool prepareForBodyWithSize(std::uint64_t size) override;
    void processDataChunk(const std::string& chunk) override;
    std::shared_ptr<HSResponse> httpResponseForMethod_URI(const std::string& method, const std::string& path) override;

    // Why an uploaded file's name (its last component already) cannot be
    // stored, in the user's language; nullopt when it can.
    static std::optional<std::string> fileNameProblem(const std::string& name);
    // The last component of a name as a browser sends it ("C:\a\b.xls" and
    // "../b.xls" give "b.xls").
    static std::string lastNameComponent(const std::string& name);
    // Removes the temporary files of uploads that a killed program left in
    // the home's temporary folder (regular files of this connection's own
    // naming only); answers how many. Call at start, once the home is the
    // program's own.
    static int removeLeftoverUploads();

    const std::string& downloadFileName() const { return downloadFileName_; }

private:
    struct Refusal {
        int status;
        std::string message;
    };

    bool isUnderToken(const std::string& path) const;
    // The upload page's text, with `outcome` above the form when given.
    std::string pageText(const std::string& outcome) const;
    void resetUploadState();
    bool fileStarts(const std::string& sentName);
    bool fileData(std::string_view bytes);
    void refuse(int status, std::string message);
    std::shared_ptr<HSResponse> page(int status, const std::string& outcome);
    std::shared_ptr<HSResponse> finishUpload();
    // `outcome`, followed by what became of the file parts after the first.
    std::string withSkippedFiles(const std::string& outcome) const;
    void removeUploadFile();

    const std::string token_;
    std::string downloadFileName_;
    std::unique_ptr<VTMultipartUpload> multipart_;
    std::optional<Refusal> refusal_;  // the upload cannot be taken, and why
    std::string fileName_;            // the stored name the upload asks for
    pf::UniqueFd uploadFileHandle_;
    std::string uploadFilePath_;      // "" when no temporary file exists
    std::uint64_t uploadFileBytes_ = 0;  // written to it so far
};
