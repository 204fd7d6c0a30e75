#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// Facts about the device that screens and models branch on. Plain settable
// values: the program keeps the defaults, tests and the interface layer set
// what they need. Safe from any thread.
class Device {
public:
    enum class Idiom { Phone, Tablet };
    enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };
    struct Size {
        double width = 0;
        double height = 0;
    };

    // The application's interface languages; anything else falls back to "en".
    static const std::vector<std::string>& supportedLanguages();

    // The process-wide device, with its language and locale read from the
    // environment at first use.
    static Device& shared();

    // Back to the defaults, language and locale read from the environment
    // again (tests).
    void reset();

    // The name of the device's operating system, as user agents carry it.
    std::string systemName() const;  // "iOS"
    void setSystemName(std::string name);
    std::string systemVersion() const;  // "15.0"
    void setSystemVersion(std::string version);
    // The system version compared, part by part as numbers, with `version`:
    // <0, 0 or >0. "15.0" vs "7" is >0; "4.1" vs "4.10" is <0.
    int compareSystemVersion(std::string_view version) const;
    bool systemVersionAtLeast(std::string_view version) const { return compareSystemVersion(version) >= 0; }

    Idiom idiom() const;  // Phone
    void setIdiom(Idiom idiom);
    Orientation orientation() const;  // Portrait
    void setOrientation(Orientation orientation);
    bool isLandscape() const;
    // In points, as held in portrait: 375 x 667.
    Size screenSize() const;
    void setScreenSize(Size size);

    // The user's first preferred language as a language code of
    // supportedLanguages() ("en", "fr", "zh-Hans").
    std::string language() const;
    void setLanguage(std::string language);
    // The locale for the user's date and number forms ("fr_FR"); "en_US" when
    // the environment names none.
    std::string locale() const;
    void setLocale(std::string locale);

    bool canSendMail() const;  // true
    void setCanSendMail(bool can);
    bool canSendText() const;  // true
    void setCanSendText(bool can);

    std::string model() const;  // "iPhone"
    void setModel(std::string model);
    std::string name() const;  // the host's name
    void setName(std::string name);

    // Maps a POSIX locale name from LANG or LC_ALL ("pt_BR.UTF-8",
    // "zh_TW", "de") to one of supportedLanguages(); "en" for anything else.
    static std::string languageFromPosixLocale(std::string_view posixLocale);

private:
    Device();
    mutable std::mutex mutex_;  // guards every field
    std::string systemName_;
    std::string systemVersion_;
    Idiom idiom_;
    Orientation orientation_;
    Size screenSize_;
    std::string language_;
    std::string locale_;
    bool canSendMail_;
    bool canSendText_;
    std::string model_;
    std::string name_;
};

}  // namespace pf
