#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"

class ParamsObject;

// The process-wide state that the launch creates and the screens share: the
// one global parameters object, the file the Files tab is to open once it
// shows, and the background of the one-value editor and the FAQ screen.
//
// Thread safety: main thread only.
class AppGlobals {
public:
    // The global parameters, through which every screen reads and writes
    // them; null until the launch has loaded them (or a test sets them).
    static std::shared_ptr<ParamsObject> params();
    static void setParams(std::shared_ptr<ParamsObject> params);

    // A file name in the documents folder that the Files tab opens half a
    // second after it appears, then clears; the launch sets it to none.
    static std::optional<std::string> pendingLaunchFileName();
    static void setPendingLaunchFileName(std::optional<std::string> name);

    // White.
    static pf::ui::Color backgroundColor() { return pf::ui::Color::rgb(1, 1, 1, 1); }
};
