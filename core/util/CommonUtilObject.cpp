/*
 * Answers the static queries of CommonUtilObject, mostly by asking the platform layer (device,
 * sandbox folders, file manager, clock, network interfaces) or by passing through to
 * VTContactsUtil, and keeps no state between calls. The local helpers in the unnamed namespace
 * serve several methods: the version number behind every belowOS check, the documents listing
 * behind both folder scans, a resolver lookup for the older address path, and a formatter for the
 * two time texts. scaledSize gives the fitted size, and imageWithImage uses it to draw a picture
 * centred in a new bitmap.
 */
#include "core/util/CommonUtilObject.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>

#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/photos/BitmapContext.h"
#include "platform/photos/Image.h"
#include "platform/sysconfig/NetworkInterfaces.h"

namespace {

// Reads the version text as a number through pf::doubleValue, so "6.0" gives 6 and belowOS6 is
// false.
double systemVersionNumber() { return pf::doubleValue(pf::Device::shared().systemVersion()); }

std::vector<std::string> documentEntries() {
    // A folder that cannot be listed gives an empty list, so both scans then find nothing.
    auto names = pf::FileManager::contentsOfDirectory(pf::Sandbox::documents());
    return names ? *names : std::vector<std::string>{};
}

// The IPv4 address that the resolver gives for `host`; nullopt when none.
std::optional<std::string> ipv4AddressOfHost(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // Asking only for AF_INET makes every result an IPv4 address, so the cast below holds; a
    // failed lookup or an empty list gives nullopt.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<std::string> address;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // Only the first result is used, and it is copied into the string before the list is freed
    // below.
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) address = text;
    ::freeaddrinfo(found);
    return address;
}

std::string nowAs(const char* pattern) {
    // A formatter is made from the pattern on each call and applied to the clock's current date.
    return pf::DateFormatter(pattern).stringFromDate(pf::Clock::date());
}

}  // namespace

std::string CommonUtilObject::documentFilePath() { return VTContactsUtil::documentFilePath(); }
std::string CommonUtilObject::libraryFilePath() { return VTContactsUtil::libraryFilePath(); }
std::string CommonUtilObject::temporaryFilePath() { return VTContactsUtil::temporaryFilePath(); }

std::string CommonUtilObject::getCrashReportFilePath() {
    return (pf::Sandbox::library() / "Tabulink.crash").string();
}

bool CommonUtilObject::crashReportExist() { return pf::FileManager::fileExists(getCrashReportFilePath()); }

std::vector<std::shared_ptr<fileObject>> CommonUtilObject::filesInSharingFolder(const std::string& extensions,
                                                                                const std::string& sortType) {
    // Each piece of the list is one extension; "txt,csv" gives "txt" and "csv".
    const std::vector<std::string> wanted = pf::split(extensions, ",");
    std::vector<std::shared_ptr<fileObject>> files;
    for (const auto& name : documentEntries()) {
        bool matches = std::any_of(wanted.begin(), wanted.end(),
                                   [&](const std::string& e) { return name.ends_with("." + e); });
        if (!matches) continue;
        auto file = std::make_shared<fileObject>();
        file->fileName = name;
        // When the attributes cannot be read, `modified` keeps its default.
        if (auto attributes = pf::FileManager::attributes(pf::Sandbox::documents() / name))
            file->modified = attributes->modificationDate;
        files.push_back(std::move(file));
    }
    const bool byName = pf::equalsIgnoringCase(sortType, "fileName");
    // A stable sort keeps the listing order among entries that compare equal.
    std::stable_sort(files.begin(), files.end(), [byName](const auto& a, const auto& b) {
        return byName ? a->compareFileName(*b) < 0 : a->compareModified(*b) < 0;
    });
    return files;
}

bool CommonUtilObject::fileExistInSharingFolder(const std::string& extension) {
    const std::vector<std::string> names = documentEntries();
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.ends_with("." + extension); });
}

std::string CommonUtilObject::unusedFileNameInSharingFolder(const std::string& name) {
    return VTContactsUtil::unusedFileNameInSharingFolder(name);
}

int CommonUtilObject::spaceInsensitiveCompare(const std::string& string1, const std::string& string2) {
    return VTContactsUtil::spaceInsensitiveCompare(string1, string2);
}

std::string CommonUtilObject::trimIPPrefix(const std::string& text, const std::string& ipPrefix) {
    // A text shorter than the prefix fails the comparison, so it is returned unchanged.
    if (text.compare(0, ipPrefix.size(), ipPrefix) == 0 && text.size() >= ipPrefix.size())
        return text.substr(ipPrefix.size());
    return text;
}

std::string CommonUtilObject::currentLanguage() {
    const std::string language = pf::Device::shared().language();
    // Matching is by prefix in this order: "zh-Hant-HK" gives "zh-Hant", "pt-BR" gives "pt".
    for (const char* code : {"zh-Hans", "zh-Hant", "ru", "ja", "de", "es", "it", "pt", "ko", "fr"})
        if (language.compare(0, std::char_traits<char>::length(code), code) == 0) return code;
    return "en";
}

bool CommonUtilObject::belowOS4() { return systemVersionNumber() < 4; }
bool CommonUtilObject::belowOS4_1() { return systemVersionNumber() < 4.1; }
bool CommonUtilObject::belowOS5() { return systemVersionNumber() < 5; }
bool CommonUtilObject::belowOS6() { return systemVersionNumber() < 6; }
bool CommonUtilObject::belowOS7() { return systemVersionNumber() < 7; }

std::string CommonUtilObject::deviceName() {
    const std::string model = pf::Device::shared().model();
    if (model == "iPod touch") return "iPod";
    if (model == "iPad") return "iPad";
    return "iPhone";
}

std::string CommonUtilObject::appName() { return "Cellcast"; }

std::optional<std::string> CommonUtilObject::localIPAddress() {
    if (belowOS6()) {
        char host[256] = {};
        // One byte is held back, so the zero-filled buffer stays terminated even when the name
        // fills the rest.
        if (::gethostname(host, sizeof host - 1) == 0) {
            auto address = ipv4AddressOfHost(pf::format("%s.local", host));
            // A loopback answer is skipped, and the interface lookup below is used instead.
            if (address && *address != "127.0.0.1") return address;
        }
    }
    return localIPAddress_2();
}

std::optional<std::string> CommonUtilObject::localIPAddress_2() {
    return pf::sysconfig::NetworkInterfaces::localIPv4Address();
}

std::string CommonUtilObject::currentDateTime() { return nowAs("yyyyMMddHHmmss"); }
std::string CommonUtilObject::currentDate() { return nowAs("yyyyMMdd"); }

CommonUtilObject::Size CommonUtilObject::scaledSize(double origWidth, double origHeight, double destMaxWidth,
                                                    double destMaxHeight) {
    // Written as !(x > 0), so a NaN side also gives 0 x 0.
    if (!(origWidth > 0) || !(origHeight > 0)) return {};
    // Scaling by width for a landscape source and by height otherwise can
    // overflow the other side of a box of another shape; the smaller of the
    // two scales always fits, and is the same one whenever that rule fits.
    const double scale = std::min(destMaxWidth / origWidth, destMaxHeight / origHeight);
    // For 400 x 200 into 100 x 100 the scales are 0.25 and 0.5, so 0.25 gives 100 x 50.
    return {origWidth * scale, origHeight * scale};
}

std::shared_ptr<pf::photos::Image> CommonUtilObject::imageWithImage(const pf::photos::Image& sourceImage,
                                                                   Size targetSize) {
    pf::photos::BitmapContext context({targetSize.width, targetSize.height});
    // A target without area or too large leaves the context invalid, and the result is null.
    if (!context.isValid()) return nullptr;
    // The size as seen: a quarter-turned photo is drawn upright.
    const pf::ui::Size source = sourceImage.size();
    const Size fitted = scaledSize(source.width, source.height, targetSize.width, targetSize.height);
    // Half the spare room on each side centres the picture: 400 x 200 in 100 x 100 fits 100 x 50
    // at (0, 25).
    context.drawImage(sourceImage, {(targetSize.width - fitted.width) / 2, (targetSize.height - fitted.height) / 2,
                                    fitted.width, fitted.height});
    return context.makeImage();
}
