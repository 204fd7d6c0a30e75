#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/fileObject.h"

namespace pf::photos {
class Image;
}

// Utilities of the older screens, the launch sequence and the crash-report
// handling: folder paths, the crash log, file names, language, system and
// device facts, time texts and picture sizes. Class operations only; no
// state, so every one may be called from any thread.
class CommonUtilObject {
public:
    CommonUtilObject() = delete;

    struct Size {
        double width = 0;
        double height = 0;
    };

    // The shared documents folder and the library folder, each ending in "/";
    // the private temporary folder, also ending in "/".
    static std::string documentFilePath();
    static std::string libraryFilePath();
    static std::string temporaryFilePath();

    // The text crash log in the library folder, and whether it is there.
    static std::string getCrashReportFilePath();
    static bool crashReportExist();

    // Every entry of the documents folder ending in "." plus one of the
    // extensions (one text separated by ","), sorted by name when `sortType`
    // is "fileName" (any case), else newest first.
    static std::vector<std::shared_ptr<fileObject>> filesInSharingFolder(const std::string& extensions,
                                                                         const std::string& sortType);
    // Whether any entry of the documents folder ends in "." plus `extension`.
    static bool fileExistInSharingFolder(const std::string& extension);
    // As VTContactsUtil::unusedFileNameInSharingFolder.
    static std::string unusedFileNameInSharingFolder(const std::string& name);

    // As VTContactsUtil::spaceInsensitiveCompare.
    static int spaceInsensitiveCompare(const std::string& string1, const std::string& string2);
    // `text` without `ipPrefix` when it begins with it, else unchanged.
    static std::string trimIPPrefix(const std::string& text, const std::string& ipPrefix);

    // The user's language as one of "zh-Hans", "zh-Hant", "ru", "ja", "de",
    // "es", "it", "pt", "ko", "fr" (by prefix, in that order), else "en".
    static std::string currentLanguage();

    // The system version read as a number is below 4, 4.1, 5, 6 or 7.
    static bool belowOS4();
    static bool belowOS4_1();
    static bool belowOS5();
    static bool belowOS6();
    static bool belowOS7();

    // "iPhone", "iPod" (model "iPod touch") or "iPad"; "iPhone" for any other model.
    static std::string deviceName();
    // The display name.
    static std::string appName();

    // The local IPv4 address: below system version 6 first the address of
    // "<host>.local" unless that is 127.0.0.1, then (and otherwise)
    // localIPAddress_2. nullopt when there is none.
    static std::optional<std::string> localIPAddress();
    // The IPv4 address of the local interface (see pf::sysconfig).
    static std::optional<std::string> localIPAddress_2();

    // The current clock time in the local time zone as "yyyyMMddHHmmss" and
    // "yyyyMMdd".
    static std::string currentDateTime();
    static std::string currentDate();

    // The largest size with the source's aspect ratio that fits within the
    // maximum; 0 x 0 for a source without area.
    static Size scaledSize(double origWidth, double origHeight, double destMaxWidth, double destMaxHeight);
    // A picture of `targetSize` points holding `sourceImage` upright, scaled
    // to fit (scaledSize) and centred, transparent around it; null for a
    // target without area or too large to draw.
    static std::shared_ptr<pf::photos::Image> imageWithImage(const pf::photos::Image& sourceImage, Size targetSize);
};
