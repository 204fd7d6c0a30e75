/*
 * Serves one browser connection of the Wi-Fi upload server: a GET under the secret token path gets
 * the upload page or the file the server offers, and a POST streams a multipart form's file into a
 * fresh temporary file. prepareForBodyWithSize checks the path, Origin and boundary and creates
 * the multipart reader, whose callbacks fileStarts and fileData open and fill the temporary file
 * while processDataChunk feeds it. The first refusal is kept in refusal_ and shown by
 * finishUpload, which otherwise posts kFileUploadedNotification with the name and path and shows
 * the receipt's outcome. resetUploadState runs before each body and after each POST, and the
 * destructor removes any temporary file left behind.
 */
#include "upload/VTHTTPConnection.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"
#include "platform/net/PercentEncoding.h"
#include "upload/HSDataResponse.h"
#include "upload/HSFileResponse.h"
#include "upload/HSServer.h"
#include "upload/VTUploadReceipt.h"

namespace {

// Replaces the five characters special in HTML text and attribute values with entities, so names
// and messages can't add markup; e.g. a<b"c becomes a&lt;b&quot;c.
std::string escapeHTML(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// The page's HTML format: three "%@" (the invitation, the outcome row, the
// button's title) and "%%" for a percent sign.
std::string pageTemplate() {
    // The template is read from the bundle on every call; a missing file gives an empty format,
    // which pageText answers with the short page instead.
    const auto path = pf::Bundle::main().resourcesPath() / VTHTTPConnection::kPageResource;
    auto text = pf::FileManager::readFile(path);
    if (!text) {
        pf::log(pf::LogLevel::Error, "The upload page is missing from the bundle: " + path.string());
        return {};
    }
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    // Trailing CR and LF bytes have been stripped, e.g. a file ending in "</html>\r\n" yields text
    // ending in "</html>".
    return *text;
}

// A refusal away from the page's address: a short text, without the form.
std::string shortPage(int status, const std::string& message) {
    // Status 400 and above put the code before the app's name in the title, e.g. 404 gives "404 "
    // plus the name; a 200 from pageText shows the name alone.
    const std::string title = (status >= 400 ? std::to_string(status) + " " : "") + VTContactsUtil::appName();
    return "<html><head><meta http-equiv='content-type' content='text/html; charset=UTF-8'/><title>" +
           escapeHTML(title) +
           "</title></head><body><p id=\"outcome\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
           "Arial,Helvetica,sans-serif; \">" +
           escapeHTML(message) + "</p></body></html>";
}

// The six letters or digits mkstemp puts after the prefix.
bool isTemporaryUploadName(std::string_view name) {
    const std::string_view prefix = VTHTTPConnection::kTemporaryFilePrefix;
    // Only the prefix followed by exactly six ASCII letters or digits matches; a longer or shorter
    // suffix, or any other character, leaves the entry alone.
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// Loops over short writes and retries after EINTR; a write of zero bytes also fails and may leave
// errno as it was, which fileData covers with EIO when errno is 0.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// token_ is the secret first path segment; the page, uploads and the download must all sit under
// "/<token>/".
VTHTTPConnection::VTHTTPConnection(std::shared_ptr<RLSocket> socket, std::weak_ptr<HSServer> server, std::string token)
    : HSConnection(std::move(socket), std::move(server)), token_(std::move(token)) {}

// Unlinks a temporary upload still on disk, e.g. when the connection ends in the middle of a body.
VTHTTPConnection::~VTHTTPConnection() { removeUploadFile(); }

// --- The page ----------------------------------------------------------------------

bool VTHTTPConnection::isBrowseable(const std::string&) { return true; }

// Building the page also clears the upload state; the path argument is not used.
std::string VTHTTPConnection::createBrowseableIndex(const std::string&, const std::string& outcome) {
    resetUploadState();
    return pageText(outcome);
}

// Fills the template's three %@ slots in order: the escaped invitation, the outcome row (its text
// escaped) and the escaped button title.
std::string VTHTTPConnection::pageText(const std::string& outcome) const {
    const std::string format = pageTemplate();
    const std::string invitation = pf::format(tr("Please select a file to upload to %@."), VTContactsUtil::appName());
    // Without its template the page still says what became of a request.
    if (format.empty()) return shortPage(200, outcome.empty() ? invitation : outcome);
    std::string outcomeRow;
    // Without an outcome the row slot stays empty, so the page shows only the invitation and the
    // form.
    if (!outcome.empty())
        outcomeRow = "<tr><td align=\"center\" id=\"outcome\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
                     "Arial,Helvetica,sans-serif; \">" +
                     escapeHTML(outcome) + "</td>";
    return pf::format(format, escapeHTML(invitation), outcomeRow, escapeHTML(tr("Upload")));
}

// page(404, msg) outside the token gives the short page with status 404, while under the token the
// full page shows msg; every page is sent with no-store.
std::shared_ptr<HSResponse> VTHTTPConnection::page(int status, const std::string& outcome) {
    pf::net::HTTPHeaderFields headers;
    headers.set("Content-Type", "text/html; charset=UTF-8");
    headers.set("Cache-Control", "no-store");
    // createBrowseableIndex resets the upload state, so page must be called only after the outcome
    // is computed and any notification posted.
    std::string text = createBrowseableIndex(requestPath(), outcome);
    // Away from the page's address, a refusal shows nothing of the page.
    if (!isUnderToken(requestPath()) && status >= 400) text = shortPage(status, outcome);
    return std::make_shared<HSDataResponse>(std::move(text), status, std::move(headers));
}

// True only for paths that begin "/<token>/" with the slash, so "/<token>" alone or "/<token>x/"
// are outside.
bool VTHTTPConnection::isUnderToken(const std::string& path) const {
    return path.starts_with("/" + token_ + "/");
}

// The target is cut at the first '?', so "/<token>/?a=1" is admitted.
bool VTHTTPConnection::admitsRequest(const std::string&, const std::string& target) {
    return isUnderToken(target.substr(0, target.find('?')));
}

// The message argument is ignored. For 413 the limit is shown in whole MiB by a shift of 20 bits,
// e.g. 104857600 bytes shows 100.
std::string VTHTTPConnection::errorPage(int status, const std::string&) {
    std::string message;
    switch (status) {
    case 400: message = tr("The browser's request could not be understood."); break;
    case 404: message = tr("This is not the address the upload screen shows."); break;
    case 405: message = pf::format(tr("The upload page does not take %@ requests."), requestMethod()); break;
    case 408: message = tr("The upload stopped before it was complete; please try again."); break;
    case 413:
        message = pf::format(tr("A file cannot be larger than %d MiB."), static_cast<int>(kMaxFileBytes >> 20));
        break;
    case 414: message = tr("The address is too long."); break;
    case 431: message = tr("The browser's request headers are too long."); break;
    case 503: message = tr("Too many browsers are using the upload page. Please try again in a moment."); break;
    case 505: message = tr("The browser's HTTP version is not supported."); break;
    default: message = pf::format(tr("The request was refused (%d)."), status); break;
    }
    // Under the token the page comes back with the reason above its form, so
    // the user can try again there; elsewhere nothing of the page shows.
    if (isUnderToken(requestPath())) return pageText(message);
    return shortPage(status, message);
}

// --- Requests ----------------------------------------------------------------------

bool VTHTTPConnection::supportsMethod_atPath(const std::string& method, const std::string& path) {
    // POST is taken at any path here; prepareForBodyWithSize and finishUpload refuse paths outside
    // the token.
    if (method == "POST") return true;
    return HSConnection::supportsMethod_atPath(method, path);
}

// Accepts every size; the limit is enforced while bytes arrive, in fileData.
bool VTHTTPConnection::supportsPOST_withSize(const std::string&, std::uint64_t) {
    resetUploadState();
    return true;
}

// Each check records its refusal and answers false, leaving multipart_ null, so processDataChunk
// drops the body and finishUpload reports the refusal.
bool VTHTTPConnection::prepareForBodyWithSize(std::uint64_t size) {
    resetUploadState();
    if (!isUnderToken(requestPath())) {
        refuse(404, tr("This is not the address the upload screen shows."));
        return false;
    }
    // A form of another site's page, open in the same browser, must not
    // reach the folder.
    if (auto origin = request().headerField("Origin")) {
        const auto host = request().headerField("Host");
        if (!host || !pf::equalsIgnoringCase(*origin, "http://" + *host)) {
            refuse(403, tr("Uploads are taken only from the upload page itself."));
            return false;
        }
    }
    // A missing Content-Type is passed on as empty text.
    auto boundary = VTMultipartUpload::boundaryFromContentType(request().headerField("Content-Type").value_or(""));
    if (!boundary) {
        refuse(400, tr("The upload is not a form with a file."));
        return false;
    }
    // supportsPOST_withSize resets the state again, refusal included, so it runs only once every
    // check has passed.
    if (!supportsPOST_withSize(request().method(), size)) return false;
    multipart_ = std::make_unique<VTMultipartUpload>(*boundary);
    // The reader belongs to this connection and calls back while it feeds.
    multipart_->onFileStart = [this](const std::string& sentName) { return fileStarts(sentName); };
    multipart_->onFileData = [this](std::string_view bytes) { return fileData(bytes); };
    return true;
}

// Chunks are dropped while no reader exists, e.g. after a refusal in prepareForBodyWithSize.
void VTHTTPConnection::processDataChunk(const std::string& chunk) {
    if (multipart_) multipart_->feed(chunk);
}

std::shared_ptr<HSResponse> VTHTTPConnection::httpResponseForMethod_URI(const std::string& method,
                                                                        const std::string&) {
    pf::log(pf::LogLevel::Debug, "Upload server: " + method + " request");
    const std::string path = requestPath();
    // A POST always gets finishUpload's page, and the state is reset afterwards so the next
    // request on this connection starts clean.
    if (method == "POST") {
        auto response = finishUpload();
        resetUploadState();
        return response;
    }
    // Other methods outside the token answer null.
    if (!isUnderToken(path)) return nullptr;
    // The offered file's name is taken once from the server's file path and kept for the rest of
    // the connection.
    if (downloadFileName_.empty())
        if (auto server = this->server().lock(); server && !server->filePath().empty())
            downloadFileName_ = pf::lastPathComponent(server->filePath());
    if (!downloadFileName_.empty()) {
        const auto escaped = pf::net::percentEncode(downloadFileName_);
        const std::string file = VTContactsUtil::temporaryFilePath() + downloadFileName_;
        // The path must equal the token folder plus the percent-encoded name exactly, and the file
        // must still exist in the temporary folder; otherwise, or when the file response is not
        // valid, the page is served.
        if (escaped && path == "/" + token_ + "/" + *escaped && pf::FileManager::fileExists(file)) {
            auto response = std::make_shared<HSFileResponse>(file);
            if (response->isValid()) return response;
        }
    }
    return page(200, "");
}

// --- The upload --------------------------------------------------------------------

std::string VTHTTPConnection::lastNameComponent(const std::string& name) {
    // Keeps what follows the last / or \, e.g. "C:\dir\a.vcf" gives "a.vcf", and "dir/" gives an
    // empty name that fileNameProblem rejects.
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Answers the first problem as a translated message, or nothing when the name can be used; the
// order is empty or dot names, a leading dot, control characters, byte length, then the app's
// document rules.
std::optional<std::string> VTHTTPConnection::fileNameProblem(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return tr("The file's name cannot be used.");
    if (name[0] == '.') return tr("A file name cannot start with \".\": the Files tab would not show the file.");
    // C1 controls too: a terminal may take U+009B for the start of an escape.
    for (std::size_t i = 0; i < name.size();) {
        // decodeUtf8At advances i past each code point, so the loop walks code points, not bytes;
        // U+0085 is refused while é passes.
        const char32_t c = pf::decodeUtf8At(name, i);
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return tr("A file name cannot hold control characters.");
    }
    // The limit counts UTF-8 bytes, not characters, so a name of multibyte letters reaches it
    // sooner.
    if (name.size() > kMaxFileNameBytes)
        return pf::format(tr("A file name cannot be longer than %d bytes."), static_cast<int>(kMaxFileNameBytes));
    return VTContactsUtil::documentFileNameProblem(name);
}

// Drops the reader, the refusal and the chosen name and removes any temporary file, so nothing of
// one request carries into the next on the same connection.
void VTHTTPConnection::resetUploadState() {
    multipart_.reset();
    refusal_.reset();
    fileName_.clear();
    removeUploadFile();
}

// Only the first refusal is kept, so a later failure, e.g. a 500 after a 400, doesn't hide the
// reason the upload first went wrong.
void VTHTTPConnection::refuse(int status, std::string message) {
    if (!refusal_) refusal_ = Refusal{status, std::move(message)};
}

bool VTHTTPConnection::fileStarts(const std::string& sentName) {
    // No file chosen in the browser: the part comes with an empty name.
    if (sentName.empty()) return false;
    const std::string name = lastNameComponent(sentName);
    if (auto problem = fileNameProblem(name)) {
        refuse(400, *problem);
        return false;
    }
    // A file of its own for every upload: two uploads of one name never mix.
    std::string path = VTContactsUtil::temporaryFilePath() + "upload-XXXXXX";
    // mkostemp replaces the six X's in place, so path names the created file afterwards; O_CLOEXEC
    // keeps the descriptor out of child processes.
    pf::UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        pf::log(pf::LogLevel::Error, "Upload server: cannot make a temporary file: " + std::string(std::strerror(err)));
        refuse(500, pf::format(tr("The upload could not be stored: %@"), std::string(std::strerror(err))));
        return false;
    }
    // The connection's file state is set only once the file exists.
    uploadFileHandle_ = std::move(fd);
    uploadFilePath_ = path;
    uploadFileBytes_ = 0;
    fileName_ = name;
    // Readable as the program's other documents are, not private as mkstemp
    // makes it; the temporary folder itself stays private meanwhile.
    if (::fchmod(uploadFileHandle_.get(), 0644) != 0)
        pf::log(pf::LogLevel::Warning,
                "Upload server: cannot set the upload's mode: " + std::string(std::strerror(errno)));
    return true;
}

bool VTHTTPConnection::fileData(std::string_view bytes) {
    // Bytes arriving with no open file, e.g. after a refusal removed it, are refused.
    if (!uploadFileHandle_) return false;
    // The count is raised before writing, so a chunk that would cross kMaxFileBytes is refused
    // whole and the partial file removed.
    uploadFileBytes_ += bytes.size();
    if (uploadFileBytes_ > kMaxFileBytes) {
        refuse(413, pf::format(tr("A file cannot be larger than %d MiB."), static_cast<int>(kMaxFileBytes >> 20)));
        removeUploadFile();
        return false;
    }
    if (writeAll(uploadFileHandle_.get(), bytes)) return true;
    const int err = errno;
    refuse(500, pf::format(tr("The upload could not be stored: %@"), std::string(std::strerror(err ? err : EIO))));
    removeUploadFile();
    return false;
}

// Checks in order: path, an earlier refusal, a body and reader, a complete multipart stream, a
// file part, a chosen name and file, then the close; the first failure sets the page's status and
// message.
std::shared_ptr<HSResponse> VTHTTPConnection::finishUpload() {
    if (!isUnderToken(requestPath())) return page(404, tr("This is not the address the upload screen shows."));
    if (refusal_) {
        const Refusal refusal = *refusal_;
        return page(refusal.status, withSkippedFiles(refusal.message));
    }
    if (!multipart_ || requestContentLength() == 0) return page(400, tr("No file was sent."));
    if (!multipart_->isComplete()) {
        const std::string why = multipart_->failure().empty() ? tr("The upload ended before the file was complete.")
                                                              : multipart_->failure();
        return page(400, why);
    }
    if (!multipart_->sawFilePart()) return page(400, tr("No file was sent."));
    if (fileName_.empty() || uploadFilePath_.empty()) return page(400, tr("Please choose a file to upload."));
    // A failed close is taken as a failed store, since the written bytes may not have reached the
    // file.
    if (!uploadFileHandle_.close()) {
        const int err = errno;
        return page(500, pf::format(tr("The upload could not be stored: %@"), std::string(std::strerror(err))));
    }
    // Observers of kFileUploadedNotification fill in the receipt while the post runs, given the
    // browser's file name and the temporary path.
    auto receipt = std::make_shared<VTUploadReceipt>();
    pf::NotificationCenter::defaultCenter().post(
        kFileUploadedNotification, receipt,
        pf::Dictionary{{"filename", pf::Value(fileName_)}, {"filepath", pf::Value(uploadFilePath_)}});
    // The temporary file is unlinked right after the post, so an observer must move or copy it
    // during the notification.
    removeUploadFile();
    // A receipt no observer handled is answered with 503.
    if (!receipt->handled) return page(503, tr("The upload screen is not open."));
    return page(receipt->status, withSkippedFiles(receipt->message));
}

std::string VTHTTPConnection::withSkippedFiles(const std::string& outcome) const {
    if (!multipart_ || multipart_->skippedFileCount() == 0) return outcome;
    const std::string name = lastNameComponent(multipart_->firstSkippedFileName());
    const std::size_t more = multipart_->skippedFileCount() - 1;
    const std::string note =
        more == 0 ? pf::format(tr("Only one file is taken per upload; %@ was not saved."), name)
                  : pf::format(tr("Only one file is taken per upload; %@ and %d more were not saved."), name,
                               static_cast<long long>(more));
    return outcome.empty() ? note : outcome + " " + note;
}

// Scans the sandbox's tmp folder and unlinks regular files named like temporary uploads, answering
// how many went; a folder that can't be opened counts as 0.
int VTHTTPConnection::removeLeftoverUploads() {
    const std::string folder = pf::Sandbox::tmp().string();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryUploadName(entry->d_name)) continue;
        struct stat st{};
        // Regular files only: never a folder, and a link is not followed.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        pf::log(pf::format("Removed %d unfinished upload(s) left by an earlier run", static_cast<long long>(removed)));
    return removed;
}

// The handle is closed before the unlink; once the path is cleared, calling this again does
// nothing more.
void VTHTTPConnection::removeUploadFile() {
    uploadFileHandle_.reset();
    uploadFileBytes_ = 0;
    if (uploadFilePath_.empty()) return;
    ::unlink(uploadFilePath_.c_str());
    uploadFilePath_.clear();
}
