#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "upload/VTWiFiUploadFileViewController.h"

namespace tabulink::test {

// The upload screen as the Files chooser opens it (through the shell's
// plug-in, with the chooser's endings xls, xlsx and csv), in a window, on
// whatever clock the case runs, with the machine's interfaces replaced by one
// that has `address` (none: no address) and the server on any free port.
// The sandbox home must be set first. The destructor closes the screen and
// puts everything back.
// Thread safety: main thread only.
class UploadScreenHarness {
public:
    explicit UploadScreenHarness(std::optional<std::string> address = std::string("127.0.0.1"));
    ~UploadScreenHarness();
    UploadScreenHarness(const UploadScreenHarness&) = delete;
    UploadScreenHarness& operator=(const UploadScreenHarness&) = delete;

    // The interface's address from now on (the screen sees it at its next
    // check).
    static void setAddress(std::optional<std::string> address);
    // Serves the main loop for `seconds` of clock time.
    static void spin(double seconds = 0.05);

    // The port the server listens on (0 when none runs).
    std::uint16_t port() const;
    // The page's address on loopback, whatever address the screen shows.
    std::string loopbackURL() const;
    void close();

    std::shared_ptr<VTWiFiUploadFileViewController> screen;
    std::shared_ptr<pf::ui::NavigationController> nav;
    std::shared_ptr<pf::ui::Window> window;
};

}  // namespace tabulink::test
