// Unpacks arbitrary bytes as a zip archive into a fresh folder, as the mail
// sheet import unpacks a zipped sheet with its attachments (ZipPacker). The
// folder lies three levels down in a tree of the fuzzer's own, beside files
// and a symbolic link that leads out of it; the whole tree is walked before
// and after. Nothing outside the folder changes, and no absolute path an
// entry names appears; inside it, only files and folders, no more than the
// entry-count and size limits allow; and when unpacking says it succeeded,
// every entry is there whole (its size and checksum).
//
// An input that starts with "PK" is the archive. Any other input describes
// one, built here with minizip so that mutations reach the names, kinds and
// sizes of entries rather than stop at the format: records of a flag byte
// (1: a symbolic link, 2: stored, 4: a folder entry, 8: made on Unix), the
// name's length and name, the content's length (two bytes) and content.
// The input's first byte also picks whether existing files are replaced.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "core/util/ZipPacker.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/fuzz/FuzzCheck.h"

namespace fs = std::filesystem;

namespace {

std::string gRoot;    // the fuzzer's tree
std::string gFolder;  // the fresh folder, three levels down
std::string gArchive;

// Small limits, so that bombs are found (and cost) in kilobytes.
UnzipLimits limits() {
    UnzipLimits l;
    l.maxEntries = 40;
    l.maxTotalBytes = 256 * 1024;
    l.maxCompressionRatio = 100;
    l.ratioFloor = 4096;
    return l;
}

void removeRoot() {
    if (!gRoot.empty()) pf::FileManager::removeItem(gRoot);
}

using Entry = std::tuple<int, std::uintmax_t, long long>;  // kind, size, change time

std::map<std::string, Entry> walk(const std::string& top) {
    std::map<std::string, Entry> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        const bool folder = S_ISDIR(st.st_mode);
        out[it->path().string()] = {static_cast<int>(st.st_mode & S_IFMT), folder ? 0 : st.st_size,
                                    folder ? 0 : static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
                                                     st.st_mtim.tv_nsec};
    }
    return out;
}

// --- Archives described by the input -----------------------------------------------

bool writeDescribed(std::string_view input) {
    zipFile zip = zipOpen64(gArchive.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    while (input.size() >= 2) {
        const unsigned flags = static_cast<unsigned char>(input[0]);
        const std::size_t nameLength = static_cast<unsigned char>(input[1]);
        input.remove_prefix(2);
        std::string name(input.substr(0, nameLength));
        input.remove_prefix(std::min(nameLength, input.size()));
        std::size_t contentLength = 0;
        if (input.size() >= 2) {
            contentLength = static_cast<unsigned char>(input[0]) | (static_cast<std::size_t>(input[1]) << 8 & 0xff00);
            input.remove_prefix(2);
        }
        std::string content(input.substr(0, contentLength));
        input.remove_prefix(std::min(contentLength, input.size()));
        if (flags & 4) name += '/';
        zip_fileinfo info{};
        uLong madeBy = 20;
        if (flags & (1 | 8)) madeBy = (3 << 8) | 20;
        if (flags & 1) info.external_fa = static_cast<uLong>(0120777) << 16;
        else if (flags & 4) info.external_fa = (static_cast<uLong>(040755) << 16) | 0x10;
        else info.external_fa = static_cast<uLong>(0100644) << 16;
        const int method = (flags & 2) ? 0 : Z_DEFLATED;
        if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                    0, madeBy, 0, 0) != ZIP_OK)
            break;
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

// --- What the archive holds, read on its own -----------------------------------------

struct Listed {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

std::vector<Listed> listEntries() {
    std::vector<Listed> out;
    unzFile zip = unzOpen64(gArchive.c_str());
    if (!zip) return out;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && out.size() < 100000; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        out.push_back({std::string(name, std::min<std::size_t>(info.size_filename, sizeof name - 1)),
                       info.uncompressed_size, static_cast<std::uint32_t>(info.crc)});
    }
    unzClose(zip);
    return out;
}

std::uint32_t crcOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* start = reinterpret_cast<const Bytef*>(bytes.data());
    return static_cast<std::uint32_t>(crc32(0, start, static_cast<uInt>(bytes.size())));
}

class Answers : public ZipPackerDelegate {
public:
    explicit Answers(bool replace) : replace_(replace) {}
    void ErrorMessage(const std::string& message) override {
        FUZZ_CHECK(!message.empty());
        ++messages;
    }
    bool OverWriteOperation(const std::string& path) override {
        // Asked only about a file in the folder.
        FUZZ_CHECK(path.starts_with(gFolder));
        return replace_;
    }
    int messages = 0;

private:
    bool replace_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-zip-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gRoot = pattern;
    atexit(removeRoot);
    pf::setLogThreshold(pf::LogLevel::Error);
    fs::create_directories(gRoot + "/a/b");
    for (const char* sentinel : {"/sentinel", "/a/sentinel", "/a/b/sentinel"})
        std::ofstream(gRoot + sentinel) << "keep";
    // A link beside the folder that leads out of the tree.
    fs::create_directory_symlink("/tmp", gRoot + "/a/b/out");
    gFolder = gRoot + "/a/b/work/";
    gArchive = gRoot + "/archive.zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    fs::remove(gArchive);
    if (input.starts_with("PK")) {
        std::ofstream(gArchive, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    } else if (!writeDescribed(input.substr(1))) {
        return 0;
    }
    const bool overwrite = static_cast<unsigned char>(input.back()) & 1;
    const bool replace = static_cast<unsigned char>(input.back()) & 2;

    const std::vector<Listed> entries = listEntries();
    std::set<std::string> absent;  // absolute paths the entries name that do not exist
    for (const Listed& e : entries)
        if (e.name.starts_with("/") && !fs::exists(fs::symlink_status(e.name))) absent.insert(e.name);

    pf::FileManager::removeItem(gFolder);
    auto before = walk(gRoot);
    before.erase(gArchive);

    auto answers = std::make_shared<Answers>(replace);
    ZipPacker packer;
    packer.setLimits(limits());
    packer.setDelegate(answers);
    bool unpacked = false;
    if (packer.UnzipOpenFile(gArchive)) {
        unpacked = packer.UnzipFileTo(gFolder, overwrite);
        FUZZ_CHECK(packer.UnzipCloseFile());
    }
    // A failure is said.
    if (!unpacked && !entries.empty()) FUZZ_CHECK(answers->messages > 0);

    auto after = walk(gRoot);
    after.erase(gArchive);
    std::uint64_t files = 0, bytes = 0;
    for (const auto& [path, entry] : after) {
        if (path.starts_with(gFolder)) {
            // Inside: files and folders only, within the limits.
            const int kind = std::get<0>(entry);
            FUZZ_CHECK(kind == S_IFREG || kind == S_IFDIR);
            if (kind == S_IFREG) {
                ++files;
                bytes += std::get<1>(entry);
            }
            continue;
        }
        if (path + "/" == gFolder) continue;
        // Outside: as it was.
        auto was = before.find(path);
        FUZZ_CHECK(was != before.end());
        FUZZ_CHECK(was->second == entry);
    }
    for (const auto& [path, entry] : before) FUZZ_CHECK(after.count(path));
    FUZZ_CHECK(files <= limits().maxEntries);
    FUZZ_CHECK(bytes <= limits().maxTotalBytes);
    for (const std::string& path : absent) FUZZ_CHECK(!fs::exists(fs::symlink_status(path)));

    if (unpacked) {
        // Every entry is there whole: a file of the entry's size and
        // checksum (the last of its name, or an earlier one when a later one
        // was not let replace it), a folder for a folder entry.
        std::map<std::string, std::vector<const Listed*>> byName;
        for (const Listed& e : entries) byName[e.name].push_back(&e);
        for (const auto& [name, same] : byName) {
            // Backslashes count as slashes.
            std::string unslashed = name;
            for (char& c : unslashed)
                if (c == '\\') c = '/';
            if (unslashed.ends_with("/")) {
                FUZZ_CHECK(fs::is_directory(fs::symlink_status(gFolder + unslashed)));
                continue;
            }
            const std::string file = gFolder + unslashed;
            FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(file)));
            const std::uint64_t size = fs::file_size(file);
            const std::uint32_t crc = crcOf(file);
            bool matches = false;
            for (const Listed* e : same) matches = matches || (e->size == size && e->crc == crc);
            FUZZ_CHECK(matches);
        }
    }
    pf::FileManager::removeItem(gFolder);
    return 0;
}
