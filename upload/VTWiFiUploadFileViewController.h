#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf {
class Timer;
struct Notification;
}  // namespace pf
namespace pf::ui {
class Label;
}
class HSServer;
class VTFileObject;

// The Wi-Fi upload screen: while it is shown and the machine has a local
// address (looked at once when it appears, then every kCheckSeconds), it
// runs the upload server and shows the address to type into a browser on
// another machine, "http://ADDRESS:PORT/TOKEN/". The token is made afresh
// each time the screen appears, so only someone who sees the screen can
// reach the page. Files that arrive with an accepted ending are moved into
// the documents folder under a free name and listed; the browser's reply
// says what became of each.
//
// The port is kPort unless $TABULINK_UPLOAD_PORT names another (0: any free
// one, the one in use is shown). A port that cannot be had is said on the
// screen, and tried again at the next check.
//
// Thread safety: main thread only.
class VTWiFiUploadFileViewController : public VTBaseViewController {
public:
    static constexpr std::uint16_t kPort = 8081;
    static constexpr const char* kPortVariable = "TABULINK_UPLOAD_PORT";
    static constexpr double kCheckSeconds = 20.0;
    static constexpr double kHeaderHeight = 100;
    static constexpr double kFileRowHeight = 58;
    static constexpr std::size_t kTokenLength = 10;

    VTWiFiUploadFileViewController();
    ~VTWiFiUploadFileViewController() override;

    // Endings without the dot; "*" (or none at all) accepts every file.
    const std::optional<std::vector<std::string>>& acceptedFileExtensions() const { return acceptedFileExtensions_; }
    void setAcceptedFileExtensions(std::optional<std::vector<std::string>> extensions) {
        acceptedFileExtensions_ = std::move(extensions);
    }

    bool wifiActive() const { return wifiActive_; }
    const std::vector<std::shared_ptr<VTFileObject>>& uploadedFiles() const { return uploadedFiles_; }
    const std::shared_ptr<pf::ui::Label>& IPAddressLabel() const { return IPAddressLabel_; }
    const std::shared_ptr<pf::ui::Label>& tipLabel() const { return tipLabel_; }
    const std::shared_ptr<HSServer>& server() const { return server_; }
    // The token of the address shown ("" before the screen appears).
    const std::string& token() const { return token_; }

    // The port the server asks for: kPort, or $TABULINK_UPLOAD_PORT when it
    // holds a number from 0 to 65535.
    static std::uint16_t configuredPort();
    // A new random token of kTokenLength lower-case letters and digits.
    static std::string makeToken();

    void viewDidLoad() override;
    void refreshView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;

    void wifiTimerCallback();
    void aFileUploaded(const pf::Notification& notification);

    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 1; }
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return kFileRowHeight; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath&) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

private:
    void stopServer();
    bool extensionAccepted(const std::string& fileName) const;

    bool wifiActive_ = false;
    std::vector<std::shared_ptr<VTFileObject>> uploadedFiles_;
    std::shared_ptr<pf::ui::Label> IPAddressLabel_;
    std::shared_ptr<pf::ui::Label> tipLabel_;
    std::shared_ptr<HSServer> server_;
    std::shared_ptr<pf::Timer> wifiTimer_;
    std::optional<std::vector<std::string>> acceptedFileExtensions_;
    std::string token_;
};
