#include "contacts/VTContactCell.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "core/util/Translate.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "shell/ui/VTHighlightLabel.h"

namespace {

constexpr double kTickShift = 38;
constexpr double kPictureSide = 44;

using PictureReady = std::function<void(const std::shared_ptr<pf::photos::Image>&)>;

// The rows waiting for each contact's picture; main thread only.
std::map<std::string, std::vector<PictureReady>>& waitingRows() {
    static auto* waiting = new std::map<std::string, std::vector<PictureReady>>();
    return *waiting;
}

// The pictures waiting to be decoded, and the threads decoding them.
struct Decoding {
    std::mutex mutex;  // guards the fields below
    std::deque<std::pair<std::shared_ptr<VTAddressBook>, std::string>> queued;  // address book, contact id
    int threads = 0;
};

Decoding& decoding() {
    static auto* d = new Decoding();  // serves the whole run
    return *d;
}

// At most this many pictures are decoded at once: the rows' own thread (the
// main one) keeps its share of the machine.
constexpr int kDecodingThreads = 2;

// Decodes the queued pictures one after another, each handed to its rows
// on the main thread; ends when none is left.
void decodeQueued() {
    Decoding& d = decoding();
    std::unique_lock<std::mutex> lock(d.mutex);
    while (!d.queued.empty()) {
        auto [book, contactId] = std::move(d.queued.front());
        d.queued.pop_front();
        lock.unlock();
        auto picture = book ? book->getPersonThumbnailWithRecordId(contactId, kPictureSide) : nullptr;
        book.reset();
        pf::performOnMain(
            [contactId = std::move(contactId), picture] {
                auto found = waitingRows().find(contactId);
                if (found == waitingRows().end()) return;
                const std::vector<PictureReady> rows = std::move(found->second);
                waitingRows().erase(found);
                for (const PictureReady& row : rows) row(picture);
            },
            /*wait=*/false);
        lock.lock();
    }
    --d.threads;
}

// Decodes the contact's picture at a row's size on a thread of its own,
// beside the list, then calls `ready` on the main thread. Rows asking for a
// picture already on its way wait for that one.
void whenPictureIsDecoded(const std::string& contactId, PictureReady ready) {
    std::vector<PictureReady>& waiting = waitingRows()[contactId];
    waiting.push_back(std::move(ready));
    if (waiting.size() > 1) return;
    Decoding& d = decoding();
    std::lock_guard<std::mutex> lock(d.mutex);
    // The address book of now, held while its picture is decoded.
    d.queued.emplace_back(VTContactsDB::shared()->addressBook(), contactId);
    if (d.threads >= kDecodingThreads) return;
    ++d.threads;
    pf::detachNewThread(decodeQueued, "contacts.pictures");
}

}  // namespace

VTContactCell::VTContactCell() : TableViewCell(pf::ui::TableViewCellStyle::Default, kIdentifier) {
    check_ = std::make_shared<pf::ui::ImageView>();
    check_->setTag(kCheckImageTag);
    picture_ = std::make_shared<pf::ui::ImageView>();
    picture_->setTag(kPictureTag);
    name_ = std::make_shared<VTHighlightLabel>();
    name_->setTag(kNameTag);
    name_->setFont(pf::ui::Font::named("Helvetica", 20));
    name_->setTextColor(pf::ui::Color::black());
    name_->setBackgroundColor(pf::ui::Color::clear());
    detail_ = std::make_shared<VTHighlightLabel>();
    detail_->setTag(kDetailTag);
    detail_->setFont(pf::ui::Font::named("Helvetica", 15));
    detail_->setTextColor(pf::ui::Color::black());
    detail_->setBackgroundColor(pf::ui::Color::clear());
    // The tick lies over the check mark and the picture: a tap anywhere
    // there ticks.
    tick_ = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom);
    for (const auto& v : std::initializer_list<std::shared_ptr<pf::ui::View>>{check_, picture_, name_, detail_, tick_})
        contentView()->addSubview(v);
    contentView()->setBackgroundColor(pf::ui::Color::white());
}

void VTContactCell::setPicture(const std::string& contactId, const std::shared_ptr<pf::photos::Image>& picture) {
    picture_->setImage(picture ? pf::ui::Image::named("addressbook:" + contactId, picture->size())
                               : pf::ui::Image::named(kPersonThumbnail, {kPictureSide, kPictureSide}));
}

void VTContactCell::showPictureOf(const std::string& contactId) {
    assert(pf::isMainThread());
    shownContactId_ = contactId;
    // A listed contact read without a picture has none to fetch: a row
    // costs no read of the whole address book.
    auto listed = VTContactsDB::getContactWithId(contactId);
    if (contactId.empty() || (listed && !listed->hasPicture)) return setPicture(contactId, nullptr);
    if (auto kept = VTContactsDB::keptPersonThumbnail(contactId, kPictureSide)) return setPicture(contactId, *kept);
    setPicture(contactId, nullptr);
    std::weak_ptr<VTContactCell> weak = std::static_pointer_cast<VTContactCell>(shared_from_this());
    whenPictureIsDecoded(contactId, [weak, contactId](const std::shared_ptr<pf::photos::Image>& picture) {
        auto cell = weak.lock();
        if (cell && cell->shownContactId_ == contactId) cell->setPicture(contactId, picture);
    });
}

void VTContactCell::place(double width, bool ticks) {
    const double shift = ticks ? kTickShift : 0;
    check_->setHidden(!ticks);
    tick_->setHidden(!ticks);
    check_->setFrame({4, (kRowHeight - 30) / 2, 30, 30});
    picture_->setFrame({shift + 5, (kRowHeight - kPictureSide) / 2, kPictureSide, kPictureSide});
    tick_->setFrame({0, 0, shift + 5 + kPictureSide, kRowHeight});
    const double textLeft = shift + 5 + kPictureSide + 8;
    const double textWidth = std::max(0.0, width - textLeft - 10);
    if (detail_->text().empty()) {
        name_->setFrame({textLeft, 17, textWidth, 24});
    } else {
        name_->setFrame({textLeft, 6, textWidth, 24});
        detail_->setFrame({textLeft, 32, textWidth, 20});
    }
}

void VTContactCell::setTicked(bool ticked) {
    const pf::ui::Image image = pf::ui::Image::named(ticked ? kCheckedImage : kUncheckedImage);
    check_->setImage(image);
    tick_->setImage(image);
    tick_->setAccessibilityLabel(tr("Tick"));
    tick_->setAccessibilityValue(tr(ticked ? "on" : "off"));
}
