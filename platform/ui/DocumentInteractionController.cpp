/*
 * A process-wide Device record holds the other programs and a log of hand-overs, and static
 * members set, read and clear it. A controller turns its file URL into a path once, lists the
 * programs whose endings match the file's name, and shows an OpenInMenu built from that list. The
 * menu holds the controller strongly and remembers the chosen title on a click. On dismissal it
 * reports menuChose, when a program was chosen, and then menuGone, which clears menu_ and tells
 * the delegate. menuChose records the hand-over between the delegate's will-begin and did-end
 * calls.
 */
#include "platform/ui/DocumentInteractionController.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <system_error>

#include "platform/foundation/FileURL.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/ActionSheet.h"

namespace pf::ui {

namespace {

struct Device {
    std::vector<OtherProgram> programs;
    std::vector<DocumentInteractionController::HandOver> handOvers;
};

Device& programsDevice() {
    // A single function-local static, created on first use and shared by every controller.
    static Device d;
    return d;
}

bool opens(const OtherProgram& program, const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // The ending is whatever follows the last dot: "report.tar.gz" gives "gz". A name with no dot,
    // or ending in one, gives an empty ending, which only "*" matches.
    const std::string ending = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    return std::any_of(program.fileExtensions.begin(), program.fileExtensions.end(), [&](const std::string& e) {
        return e == "*" || (!ending.empty() && pf::equalsIgnoringCase(e, ending));
    });
}

bool isPlainFile(const std::string& path) {
    std::error_code ec;
    // Filesystem errors go into ec instead of being thrown, so a missing or unreadable path
    // answers false.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// The Open-in menu: one button per program, then Cancel. It keeps its
// controller alive while it is up and reports to it.
class OpenInMenu : public ActionSheet {
public:
    OpenInMenu(std::shared_ptr<DocumentInteractionController> controller, const std::vector<std::string>& programs)
        : ActionSheet(DocumentInteractionController::kMenuTitle, {}, DocumentInteractionController::kCancelTitle, {},
                      programs),
          controller_(std::move(controller)) {}

protected:
    void notifyClicked(int index) override {
        // Cancel leaves chosen_ empty, so the dismissal reports no hand-over; any other button's
        // title is taken as the program's name.
        if (index != cancelButtonIndex()) chosen_ = buttonTitleAtIndex(index);
    }
    void notifyWillDismiss(int) override {}
    void notifyDidDismiss(int) override {
        // Once: the controller goes with the menu.
        auto controller = std::move(controller_);
        if (!controller) return;
        // The choice is reported before menuGone, so the delegate hears will-begin, then did-end,
        // then the dismissal.
        if (!chosen_.empty()) controller->menuChose(chosen_);
        controller->menuGone();
    }

private:
    std::shared_ptr<DocumentInteractionController> controller_;
    std::string chosen_;
};

DocumentInteractionController::DocumentInteractionController(Token, std::string url)
    : url_(std::move(url)), path_(pf::pathFromFileURL(url_).value_or("")) {}

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    const std::string& fileURL) {
    // make_shared is the only way to build a controller, so shared_from_this succeeds later in
    // presentOpenInMenuFromRect and the menu callbacks.
    return std::make_shared<DocumentInteractionController>(Token{}, fileURL);
}

void DocumentInteractionController::setOtherPrograms(std::vector<OtherProgram> programs) {
    assert(pf::isMainThread());
    programsDevice().programs = std::move(programs);
}

void DocumentInteractionController::addOtherProgram(OtherProgram program) {
    assert(pf::isMainThread());
    auto& programs = programsDevice().programs;
    // Names are compared exactly; a replaced program keeps its place, so the order of
    // applicationsForFile stays the same.
    auto same = std::find_if(programs.begin(), programs.end(),
                             [&](const OtherProgram& p) { return p.name == program.name; });
    if (same != programs.end()) *same = std::move(program);
    else programs.push_back(std::move(program));
}

const std::vector<OtherProgram>& DocumentInteractionController::otherPrograms() { return programsDevice().programs; }

const std::vector<DocumentInteractionController::HandOver>& DocumentInteractionController::handOvers() {
    return programsDevice().handOvers;
}

void DocumentInteractionController::reset() {
    assert(pf::isMainThread());
    programsDevice() = Device{};
}

std::string DocumentInteractionController::name() const { return pf::lastPathComponent(path_); }

std::vector<std::string> DocumentInteractionController::applicationsForFile() const {
    std::vector<std::string> names;
    // The file is checked on every call, so a file deleted after the controller was made gives no
    // programs.
    if (!isPlainFile(path_)) return names;
    const std::string file = name();
    for (const OtherProgram& p : programsDevice().programs)
        if (opens(p, file)) names.push_back(p.name);
    return names;
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const Rect&, View&, bool) {
    assert(pf::isMainThread());
    // When the menu is already up, the answer is true and no second menu is made.
    if (isMenuVisible()) return true;
    const std::vector<std::string> programs = applicationsForFile();
    if (programs.empty()) return false;
    // The menu holds the controller strongly, while menu_ stays weak, so the controller does not
    // keep the menu alive.
    auto menu = std::make_shared<OpenInMenu>(shared_from_this(), programs);
    menu_ = menu;
    menu->show();
    return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool animated) {
    assert(pf::isMainThread());
    // Does nothing when no menu is up or the menu has already gone.
    if (auto menu = menu_.lock()) menu->dismissWithClickedButtonIndex(menu->cancelButtonIndex(), animated);
}

bool DocumentInteractionController::isMenuVisible() const {
    auto menu = menu_.lock();
    return menu && menu->isVisible();
}

void DocumentInteractionController::menuChose(const std::string& application) {
    // Delegate calls may drop a screen's last reference; self keeps the controller alive until the
    // end of the call.
    auto self = shared_from_this();
    if (auto d = delegate()) d->documentInteractionController_willBeginSendingToApplication(*this, application);
    pf::log(pf::LogLevel::Info, "handed " + path_ + " to " + application);
    // The hand-over is recorded whether or not a delegate is set.
    programsDevice().handOvers.push_back({application, path_});
    if (auto d = delegate()) d->documentInteractionController_didEndSendingToApplication(*this, application);
}

void DocumentInteractionController::menuGone() {
    auto self = shared_from_this();
    // menu_ is cleared before the delegate hears, so isMenuVisible is already false in its
    // callback and a new menu can be presented from there.
    menu_.reset();
    if (auto d = delegate()) d->documentInteractionControllerDidDismissOpenInMenu(*this);
}

}  // namespace pf::ui
