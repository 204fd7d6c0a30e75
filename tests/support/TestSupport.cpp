#include "tests/support/TestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/StoredFile.h"

namespace tabulink::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tabulink-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempHomeTest::SetUp() {
    ASSERT_TRUE(pf::Sandbox::setHome(home_.path()));
    // What an earlier case set aside is no concern of this one's.
    pf::StoredFile::takeSetAside();
}

std::filesystem::path fixturePath(const std::string& relative) {
    const char* root = std::getenv("TABULINK_FIXTURES");
    return std::filesystem::path(root ? root : "tests/fixtures") / relative;
}

std::filesystem::path resourcesPath() {
    const char* root = std::getenv("TABULINK_RESOURCES");
    return std::filesystem::path(root ? root : "resources");
}

std::vector<unsigned char> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path programPath() {
    if (const char* p = std::getenv("TABULINK_PROGRAM")) return p;
    return std::filesystem::path(TABULINK_BINARY_ROOT) / "tabulink";
}

CommandOutcome runCommand(const std::string& command) {
    CommandOutcome r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) r.output.append(buf, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace tabulink::test
