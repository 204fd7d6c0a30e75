#include "upload/VTMultipartUpload.h"

#include <algorithm>

#include "core/util/Translate.h"
#include "platform/foundation/Strings.h"

namespace {

// RFC 2046: 1 to 70 characters.
constexpr std::size_t kMaxBoundaryLength = 70;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of parameter `name` in a header value's ";"-separated list,
// read the way the list is written: a value is a quoted string (where "\"
// keeps a following quote or backslash, and a ";" is part of the value) or
// a bare token up to the next ";". The text before the first ";" (the
// value proper) is no parameter. Names compare without regard to case; the
// first parameter of the name counts. Nullopt when there is none, or when
// the list breaks off before its value ends.
std::optional<std::string> parameter(std::string_view value, std::string_view name) {
    std::size_t p = value.find(';');
    while (p != std::string_view::npos && p < value.size()) {
        ++p;  // past the ";"
        while (p < value.size() && isBlank(value[p])) ++p;
        std::size_t nameEnd = p;
        while (nameEnd < value.size() && value[nameEnd] != '=' && value[nameEnd] != ';') ++nameEnd;
        const bool matches = pf::equalsIgnoringCase(pf::trim(value.substr(p, nameEnd - p)), name);
        if (nameEnd >= value.size() || value[nameEnd] == ';') {
            // A parameter without a value.
            p = nameEnd < value.size() ? nameEnd : std::string_view::npos;
            continue;
        }
        std::size_t v = nameEnd + 1;
        while (v < value.size() && isBlank(value[v])) ++v;
        std::string text;
        if (v < value.size() && value[v] == '"') {
            bool closed = false;
            for (++v; v < value.size(); ++v) {
                const char c = value[v];
                if (c == '"') {
                    closed = true;
                    ++v;
                    break;
                }
                // A backslash keeps a quote or a backslash after it; before
                // anything else it is itself (an old browser's "C:\dir\a.xls").
                if (c == '\\' && v + 1 < value.size() && (value[v + 1] == '"' || value[v + 1] == '\\')) ++v;
                text += value[v];
            }
            if (!closed) return std::nullopt;
            if (matches) return text;
            p = value.find(';', v);
            continue;
        }
        const std::size_t end = value.find(';', v);
        if (matches) return pf::trim(value.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
        p = end;
    }
    return std::nullopt;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Browsers write a file name's quote, carriage return and line feed as
// "%22", "%0D" and "%0A" (and nothing else in percent form: a "%" of the
// name is sent as it is); those three are turned back.
std::string decodeBrowserEscapes(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size()) {
            const int hi = hexDigit(name[i + 1]), lo = hexDigit(name[i + 2]);
            const int byte = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
            if (byte == 0x22 || byte == 0x0d || byte == 0x0a) {
                out += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

}  // namespace

VTMultipartUpload::VTMultipartUpload(std::string boundary) : delimiter_("\r\n--" + boundary) {
    // The first delimiter has no line end before it: one stands in.
    pending_ = "\r\n";
}

std::optional<std::string> VTMultipartUpload::boundaryFromContentType(std::string_view contentType) {
    const std::string type = pf::trim(contentType.substr(0, contentType.find(';')));
    if (!pf::equalsIgnoringCase(type, "multipart/form-data")) return std::nullopt;
    auto boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > kMaxBoundaryLength) return std::nullopt;
    return boundary;
}

std::optional<std::string> VTMultipartUpload::fileNameFromContentDisposition(std::string_view value) {
    auto name = parameter(value, "filename");
    if (!name) return std::nullopt;
    return decodeBrowserEscapes(*name);
}

void VTMultipartUpload::fail(std::string why) {
    state_ = State::Failed;
    failure_ = std::move(why);
    pending_.clear();
    passing_ = false;
}

void VTMultipartUpload::feed(std::string_view chunk) {
    if (state_ == State::Failed || state_ == State::Epilogue) return;
    pending_.append(chunk);
    std::size_t used = 0;  // pending_[0, used) is dealt with
    for (;;) {
        const std::string_view rest = std::string_view(pending_).substr(used);
        if (state_ == State::Preamble || state_ == State::PartData) {
            const std::size_t at = rest.find(delimiter_);
            // Up to the delimiter, or all but what could be its beginning.
            const std::size_t safe = at != std::string_view::npos
                                         ? at
                                         : (rest.size() >= delimiter_.size() ? rest.size() - delimiter_.size() + 1 : 0);
            if (state_ == State::PartData && passing_ && safe > 0 && onFileData && !onFileData(rest.substr(0, safe)))
                passing_ = false;
            if (state_ == State::Preamble) {
                preambleSeen_ += safe;
                if (preambleSeen_ > kMaxPreambleBytes) return fail(tr("The upload is not a form with a file."));
            }
            used += safe;
            if (at == std::string_view::npos) break;
            used += delimiter_.size();
            if (state_ == State::PartData && inFilePart_) {
                inFilePart_ = false;
                if (passing_) {
                    fileEnded_ = true;
                    if (onFileEnd) onFileEnd();
                }
                passing_ = false;
            }
            state_ = State::AfterDelimiter;
            continue;
        }
        if (state_ == State::AfterDelimiter) {
            // Blanks may pad the delimiter line.
            std::size_t p = 0;
            while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
            if (p > 64) return fail(tr("The upload is not a form with a file."));
            if (rest.size() - p < 2) break;
            if (rest.substr(p, 2) == "--") {
                state_ = State::Epilogue;
                pending_.clear();
                return;
            }
            if (rest.substr(p, 2) != "\r\n") return fail(tr("The upload is not a form with a file."));
            used += p + 2;
            state_ = State::PartHeaders;
            continue;
        }
        if (state_ == State::PartHeaders) {
            // A block without header lines is just its blank line.
            std::size_t end = rest.starts_with("\r\n") ? 0 : rest.find("\r\n\r\n");
            if (end == std::string_view::npos) {
                if (rest.size() > kMaxPartHeaderBytes) return fail(tr("The upload's part headers are too long."));
                break;
            }
            if (end > kMaxPartHeaderBytes) return fail(tr("The upload's part headers are too long."));
            const std::string headers(rest.substr(0, end));
            used += end + (end == 0 ? 2 : 4);
            state_ = State::PartData;
            partHeadersComplete(headers);
            if (state_ == State::Failed) return;
            continue;
        }
        break;
    }
    pending_.erase(0, used);
}

void VTMultipartUpload::partHeadersComplete(std::string_view headers) {
    inFilePart_ = false;
    passing_ = false;
    for (const std::string& line : pf::split(headers, "\r\n")) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (!pf::equalsIgnoringCase(pf::trim(line.substr(0, colon)), "Content-Disposition")) continue;
        auto fileName = fileNameFromContentDisposition(line.substr(colon + 1));
        if (!fileName) return;  // a plain form field
        if (sawFilePart_) {
            // One file per upload: a later one is skipped, and counted. An
            // empty name is a file field left empty.
            if (!fileName->empty() && skippedFileCount_++ == 0) firstSkippedFileName_ = *fileName;
            return;
        }
        sawFilePart_ = true;
        inFilePart_ = true;
        passing_ = !onFileStart || onFileStart(*fileName);
        return;
    }
}
