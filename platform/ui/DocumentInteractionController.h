#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace pf::ui {

class ActionSheet;
class DocumentInteractionController;
class View;

// What a screen hears from the Open-in menu it opened. Every call comes on
// the main thread; all are optional.
class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    // The user chose `application`: the file is about to go there, then has.
    virtual void documentInteractionController_willBeginSendingToApplication(DocumentInteractionController&,
                                                                              const std::string& application) {
        (void)application;
    }
    virtual void documentInteractionController_didEndSendingToApplication(DocumentInteractionController&,
                                                                           const std::string& application) {
        (void)application;
    }
    // The Open-in menu has gone, after a choice or a cancel.
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) {}
    // The options menu has gone (this platform shows only the Open-in menu).
    virtual void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController&) {}
};

// Another program on the device that takes files handed over to it.
struct OtherProgram {
    std::string name;
    // The file endings it opens, without the dot, compared without regard
    // to case; "*" opens every file.
    std::vector<std::string> fileExtensions;
};

// Hands a file of the program's to another program of the device: the
// Open-in menu lists the programs that open the file (by its ending) and
// Cancel; choosing one hands the file over. Which programs the device has is
// a setting of this stand-in (setOtherPrograms), made by tests and by the
// script driver's "other-program" command; a fresh device has none. A hand-
// over is recorded (handOvers), as Application records the links it opens.
//
// The menu is an action sheet on the application's alert stack titled
// "Open in"; while it is up it holds its controller, so a screen need not
// keep one.
//
// Thread safety: main thread only.
class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    static constexpr const char* kMenuTitle = "Open in";
    static constexpr const char* kCancelTitle = "Cancel";

    // For the file at `fileURL` (a file:// URL).
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(const std::string& fileURL);

    // --- The device's other programs --------------------------------------
    static void setOtherPrograms(std::vector<OtherProgram> programs);
    // Adds `program`, replacing one of the same name.
    static void addOtherProgram(OtherProgram program);
    static const std::vector<OtherProgram>& otherPrograms();

    struct HandOver {
        std::string application;
        std::string path;
    };
    // The files handed over so far, oldest first.
    static const std::vector<HandOver>& handOvers();
    // No other programs and no hand-overs (tests, a fresh start).
    static void reset();

    const std::string& URL() const { return url_; }
    // The file's path; empty when the URL names no local file.
    const std::string& path() const { return path_; }
    // The file's name (its path's last component).
    std::string name() const;

    // The programs that open the file, in the order they were set; none
    // when the file is not there (or not a plain file).
    std::vector<std::string> applicationsForFile() const;

    // Shows the Open-in menu; false, with nothing shown, when no program
    // opens the file. The rectangle and view say where the menu points from.
    bool presentOpenInMenuFromRect(const Rect& rect, View& view, bool animated);
    // Takes the menu away as a cancel would.
    void dismissMenuAnimated(bool animated);
    bool isMenuVisible() const;

    std::shared_ptr<DocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    DocumentInteractionController(Token, std::string url);

private:
    friend class OpenInMenu;
    // The menu's answer: an application, or none for Cancel.
    void menuChose(const std::string& application);
    void menuGone();

    const std::string url_;
    const std::string path_;
    std::weak_ptr<DocumentInteractionControllerDelegate> delegate_;
    std::weak_ptr<ActionSheet> menu_;  // the alert stack owns it while it is up
};

}  // namespace pf::ui
