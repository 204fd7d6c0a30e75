#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace pf::ui {

class Application;

// What the program answers when the Application tells it about its life.
// Every operation has a default that does nothing (and answers true for the
// launch, false for a handed-over link). All run on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual bool applicationDidFinishLaunching(Application&, const pf::Dictionary& options) {
        (void)options;
        return true;
    }
    // Another program hands over `url` (a file:// URL for a file); answers
    // whether it was taken.
    virtual bool applicationOpenURL(Application&, const std::string& url, const pf::Dictionary& options) {
        (void)url;
        (void)options;
        return false;
    }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    // The program is about to end (Application::terminate), after it has
    // entered the background.
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
};

}  // namespace pf::ui
