/*
 * The upload screen: while it is shown it runs an HTTP upload server on the device's local address
 * under a fresh random token, and it lists the files that arrive. viewWillAppear makes the token,
 * observes the upload notification and starts a repeating timer. The timer's callback starts a
 * server when an address exists and stops it when there is none. Each VTHTTPConnection the server
 * makes carries the token copied when that server was created. When a connection posts the
 * notification, aFileUploaded checks the extension, moves the temporary file into the documents
 * folder, adds it to uploadedFiles_ and fills the receipt the connection answers the browser with.
 */
#include "upload/VTWiFiUploadFileViewController.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "core/util/VTFileObject.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "upload/HSServer.h"
#include "upload/VTHTTPConnection.h"
#include "upload/VTUploadReceipt.h"

using pf::ui::Color;

namespace {

// Wider than this, a row's date shows the time too.
constexpr double kSmallScreenWidth = 320;

// A row: the file type's icon, the name, and the size and date below it.
class UploadedFileCell : public pf::ui::TableViewCell {
public:
    // The reuse identifier that cellForRow dequeues with and that new cells register under; both
    // sides must use the same string for reuse to find a cell.
    static constexpr const char* kIdentifier = "UploadedFileCell";

    // Builds the four subviews once; their frames come from place, which cellForRow calls for
    // every row because the table's width can change between calls.
    UploadedFileCell() : TableViewCell(pf::ui::TableViewCellStyle::Default, kIdentifier) {
        icon = std::make_shared<pf::ui::ImageView>();
        name = std::make_shared<pf::ui::Label>();
        name->setFont(pf::ui::Font::named("Helvetica", 20));
        name->setBackgroundColor(Color::clear());
        size = std::make_shared<pf::ui::Label>();
        size->setFont(pf::ui::Font::named("Helvetica", 15));
        size->setBackgroundColor(Color::clear());
        date = std::make_shared<pf::ui::Label>();
        date->setFont(pf::ui::Font::named("Helvetica", 15));
        date->setBackgroundColor(Color::clear());
        for (const auto& v : std::initializer_list<std::shared_ptr<pf::ui::View>>{icon, name, size, date})
            contentView()->addSubview(v);
    }

    // Lays the subviews out for a row `width` points wide: the icon at the left, the name across
    // the top, and size and date side by side below it. At width 320 the name is 254 wide and the
    // date 160; widths are clamped at zero so a very narrow table gives empty labels rather than
    // negative frames.
    void place(double width) {
        icon->setFrame({8, 9, 40, 40});
        name->setFrame({56, 6, std::max(0.0, width - 66), 24});
        size->setFrame({56, 32, 90, 20});
        date->setFrame({150, 32, std::max(0.0, width - 160), 20});
    }

    std::shared_ptr<pf::ui::ImageView> icon;
    std::shared_ptr<pf::ui::Label> name;
    std::shared_ptr<pf::ui::Label> size;
    std::shared_ptr<pf::ui::Label> date;
};

}  // namespace

VTWiFiUploadFileViewController::VTWiFiUploadFileViewController() = default;

// Invalidates the timer and stops any server here too, so neither outlives the screen when
// viewWillDisappear did not run.
VTWiFiUploadFileViewController::~VTWiFiUploadFileViewController() {
    if (wifiTimer_) wifiTimer_->invalidate();
    if (server_) server_->stop();
}

// Reads the port from the kPortVariable environment variable when it holds 1 to 5 decimal digits
// worth at most 65535. Unset or empty gives kPort quietly; anything else gives kPort with a
// warning. "08080" gives 8080, "70000" and "-1" fall back, and "0" is taken as given. The
// five-digit limit also keeps stoi from overflowing.
std::uint16_t VTWiFiUploadFileViewController::configuredPort() {
    const char* text = std::getenv(kPortVariable);
    if (!text || !*text) return kPort;
    const std::string value(text);
    const bool digits = value.size() <= 5 && std::all_of(value.begin(), value.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!digits || std::stoi(value) > 65535) {
        pf::log(pf::LogLevel::Warning,
                pf::format("%@ is \"%@\", not a port from 0 to 65535: the upload server uses %d", kPortVariable,
                           value, static_cast<int>(kPort)));
        return kPort;
    }
    return static_cast<std::uint16_t>(std::stoi(value));
}

// Gives kTokenLength symbols from OpenSSL's RAND_bytes, or "" when it fails, which
// wifiTimerCallback reports instead of starting a server. Twice as many bytes as symbols are drawn
// because bytes 248 to 255 are skipped; if too many are skipped, the whole draw is repeated by
// recursion.
std::string VTWiFiUploadFileViewController::makeToken() {
    // Letters and digits that cannot be mistaken for each other when typed
    // (about 49 bits in all).
    static constexpr char kSymbols[] = "23456789abcdefghjkmnpqrstuvwxyz";
    static_assert(sizeof kSymbols - 1 == 31);
    unsigned char bytes[kTokenLength * 2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        pf::log(pf::LogLevel::Error, "No random bytes for the upload page's token");
        return {};
    }
    std::string token;
    // 31 symbols: a byte below 248 (8 * 31) picks one evenly.
    for (unsigned char b : bytes) {
        if (b >= 248) continue;
        token += kSymbols[b % 31];
        if (token.size() == kTokenLength) break;
    }
    return token.size() == kTokenLength ? token : makeToken();
}

// --- Life cycle --------------------------------------------------------------------

void VTWiFiUploadFileViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    navigationItem().hidesBackButton = false;
    // The header takes the view's width at load time; refreshView positions its labels again on
    // every refresh and rotation.
    auto header = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, view()->frame().width(), kHeaderHeight});
    IPAddressLabel_ = std::make_shared<pf::ui::Label>();
    IPAddressLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    IPAddressLabel_->setFont(pf::ui::Font::system(18));
    IPAddressLabel_->setTextColor(Color::rgb(0, 0, 1));
    IPAddressLabel_->setBackgroundColor(Color::clear());
    tipLabel_ = std::make_shared<pf::ui::Label>();
    tipLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    tipLabel_->setNumberOfLines(0);
    tipLabel_->setFont(pf::ui::Font::system(16));
    tipLabel_->setTextColor(Color::black());
    tipLabel_->setBackgroundColor(Color::clear());
    header->addSubview(IPAddressLabel_);
    header->addSubview(tipLabel_);
    if (myTableView()) myTableView()->setTableHeaderView(header);
    refreshView();
}

void VTWiFiUploadFileViewController::refreshView() {
    VTBaseViewController::refreshView();
    // Returns until viewDidLoad has made the labels.
    if (!IPAddressLabel_) return;
    const double width = view()->frame().width();
    IPAddressLabel_->setFrame({20, 20, width - 40, 20});
    tipLabel_->setFrame({20, 45, width - 40, 40});
}

void VTWiFiUploadFileViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // Observers are dropped whenever the screen is about to go.
    observeNotification(VTHTTPConnection::kFileUploadedNotification,
                        [this](const pf::Notification& n) { aFileUploaded(n); });
    refreshView();
    // A new token on each appearance: a server from an earlier visit has been stopped, and its
    // address no longer leads anywhere.
    token_ = makeToken();
    // Cleared so the immediate callback below starts a server instead of returning at once.
    wifiActive_ = false;
    wifiTimerCallback();
    // A timer left from an earlier appearance is invalidated before it is replaced, so only one
    // ever calls back.
    if (wifiTimer_) wifiTimer_->invalidate();
    // The timer holds only a weak pointer, so it does not keep the screen alive; a tick after the
    // screen is gone does nothing.
    std::weak_ptr<VTWiFiUploadFileViewController> weak =
        std::static_pointer_cast<VTWiFiUploadFileViewController>(shared_from_this());
    wifiTimer_ = pf::Timer::scheduled(kCheckSeconds, true, [weak](pf::Timer&) {
        if (auto self = weak.lock()) self->wifiTimerCallback();
    });
}

void VTWiFiUploadFileViewController::viewWillDisappear(bool animated) {
    VTBaseViewController::viewWillDisappear(animated);
    stopServer();
    if (wifiTimer_) wifiTimer_->invalidate();
    wifiTimer_.reset();
}

void VTWiFiUploadFileViewController::willAnimateRotationToInterfaceOrientation(
    pf::ui::InterfaceOrientation orientation, double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

void VTWiFiUploadFileViewController::stopServer() {
    if (server_) server_->stop();
    server_.reset();
    wifiActive_ = false;
}

// With an address and a running server it returns at once. Without an address it stops the server
// and clears the label. With an address but no server it starts one.
void VTWiFiUploadFileViewController::wifiTimerCallback() {
    const std::optional<std::string> address = VTContactsUtil::localIPAddress();
    if (address && wifiActive_) return;
    if (!address) {
        stopServer();
        if (IPAddressLabel_) IPAddressLabel_->setText("");
        if (tipLabel_) tipLabel_->setText(tr("No WiFi . Wait until you have WiFi ready."));
        return;
    }
    auto server = HSServer::create();
    const std::string token = token_;
    // Each connection gets the token copied above, so it checks paths against this server's token
    // even if token_ changes later.
    server->setConnectionClass([token](std::shared_ptr<RLSocket> socket, std::weak_ptr<HSServer> owner) {
        return std::static_pointer_cast<HSConnection>(
            std::make_shared<VTHTTPConnection>(std::move(socket), std::move(owner), token));
    });
    server->setDocumentRoot(VTContactsUtil::documentFilePath());
    server->setPort(configuredPort());
    pf::Error error;
    // An empty token is checked before start, so no server ever runs without one. wifiActive_
    // stays false, so the next tick retries with a new server object.
    if (token_.empty() || !server->start(&error)) {
        // An address that leads nowhere would mislead: say what is wrong,
        // and try again at the next check.
        if (IPAddressLabel_) IPAddressLabel_->setText("");
        const std::string why = token_.empty() ? tr("No random numbers are available.") : error.localizedDescription;
        if (tipLabel_) tipLabel_->setText(pf::format(tr("The upload server could not start: %@"), why));
        return;
    }
    server_ = std::move(server);
    wifiActive_ = true;
    if (IPAddressLabel_)
        IPAddressLabel_->setText(pf::format("http://%@:%d/%@/", *address, static_cast<int>(server_->port()), token_));
    if (tipLabel_) tipLabel_->setText(tr("Please enter the above address in the browser in your computer."));
}

// --- Uploads -----------------------------------------------------------------------

bool VTWiFiUploadFileViewController::extensionAccepted(const std::string& fileName) const {
    // Without a list every name is accepted, and "*" also accepts all. Otherwise the name must end
    // in "." plus an entry, compared without case: "Report.XLS" matches "xls", but "a.xlsx" does
    // not.
    if (!acceptedFileExtensions_) return true;
    const std::string lower = pf::lowercase(fileName);
    return std::any_of(acceptedFileExtensions_->begin(), acceptedFileExtensions_->end(), [&](const std::string& e) {
        return e == "*" || lower.ends_with("." + pf::lowercase(e));
    });
}

// Returns without answering when userInfo lacks either string or the temporary file is gone; the
// receipt then stays unhandled.
void VTWiFiUploadFileViewController::aFileUploaded(const pf::Notification& notification) {
    const pf::Value& name = notification.userInfo["filename"];
    const pf::Value& path = notification.userInfo["filepath"];
    // The connection that posts this hands its receipt as the object.
    auto receipt = std::static_pointer_cast<VTUploadReceipt>(notification.object);
    if (!name.isString() || !path.isString()) return;
    const std::string fileName = name.stringValue();
    const std::string filePath = path.stringValue();
    // Fills the receipt only when the notification carried one; without it, nothing is written.
    auto answer = [&](int status, const std::string& message, const std::string& stored = "") {
        if (!receipt) return;
        receipt->handled = true;
        receipt->status = status;
        receipt->message = message;
        receipt->storedName = stored;
    };
    if (!extensionAccepted(fileName)) {
        NotifyWithErrorMessage(pf::format("The file extension of %@ is not accepted.", fileName));
        // The browser's page is in the user's language, as its other refusals are.
        answer(415, pf::format(tr("The file extension of %@ is not accepted."), fileName));
        return;
    }
    if (!pf::FileManager::fileExists(filePath)) return;
    // Moved in whole under a free name: the folder never shows half a file,
    // and a name taken meanwhile is never replaced.
    pf::Error error;
    std::string stored;
    bool moved = false;
    // Up to three tries, each with a name that is unused at that moment; when a move fails, a
    // fresh name is tried. After three failures, error holds the last move's error.
    for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        stored = VTContactsUtil::unusedFileNameInSharingFolder(fileName);
        moved = pf::FileManager::moveItem(filePath, VTContactsUtil::documentFilePath() + stored, &error);
    }
    if (!moved) {
        // The reason without the paths the error names: the browser of
        // another machine reads it too, and the home's place is none of its
        // business.
        const std::string why = error.domain == pf::kPOSIXErrorDomain && error.code > 0
                                    ? std::string(std::strerror(static_cast<int>(error.code)))
                                    : tr("The file could not be moved into the documents folder.");
        const std::string message = pf::format(tr("The file %@ could not be saved: %@"), fileName, why);
        pf::log(pf::LogLevel::Error, message + " (" + error.localizedDescription + ")");
        NotifyWithErrorMessage(message);
        answer(500, message);
        return;
    }
    // The attributes are read from the stored path. A null result leaves the file stored but not
    // listed.
    auto file = VTContactsUtil::getFileAttr(VTContactsUtil::documentFilePath() + stored);
    if (file) {
        file->fileName = stored;
        uploadedFiles_.push_back(file);
    }
    if (myTableView()) myTableView()->reloadData();
    refreshView();
    // The stored name can differ from the name that was sent, because
    // unusedFileNameInSharingFolder may pick another.
    answer(200, pf::format(tr("%@ was saved in File Sharing successfully."), stored), stored);
}

// --- Table -------------------------------------------------------------------------

std::string VTWiFiUploadFileViewController::titleForHeaderInSection(pf::ui::TableView&, int) {
    return tr("Uploaded files");
}

int VTWiFiUploadFileViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    return static_cast<int>(uploadedFiles_.size());
}

std::shared_ptr<pf::ui::TableViewCell> VTWiFiUploadFileViewController::cellForRow(pf::ui::TableView& table,
                                                                                  const pf::ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<UploadedFileCell>(table.dequeueReusableCell(UploadedFileCell::kIdentifier));
    if (!cell) cell = std::make_shared<UploadedFileCell>();
    const double width = table.bounds().width();
    cell->place(width);
    const auto row = static_cast<std::size_t>(indexPath.row);
    // A row past the list gets an empty cell.
    if (row >= uploadedFiles_.size()) return cell;
    const auto& file = uploadedFiles_[row];
    cell->name->setText(file->fileName);
    cell->icon->setImage(pf::ui::Image::named(VTContactsUtil::getFileTypeIcon(file->fileName)));
    // The size is given in whole KiB, rounded down: 1536 bytes gives 1.
    cell->size->setText(VTContactsUtil::storage2String(static_cast<long long>(file->fileSize / 1024)));
    std::string date;
    if (file->modified) {
        // The time is shown only when the table is wider than kSmallScreenWidth.
        const auto timeStyle =
            width > kSmallScreenWidth ? pf::DateFormatter::Style::Medium : pf::DateFormatter::Style::None;
        date = pf::DateFormatter::withStyles(pf::DateFormatter::Style::Medium, timeStyle).stringFromDate(*file->modified);
    }
    cell->date->setText(date);
    return cell;
}

void VTWiFiUploadFileViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                     const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

void VTWiFiUploadFileViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // The deselection is animated; selecting a row does nothing else.
    table.deselectRow(indexPath, true);
}
