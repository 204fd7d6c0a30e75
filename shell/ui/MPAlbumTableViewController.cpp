/*
 * Lists the photo library's albums for the multi-picker and opens the chosen one's photo grid.
 * viewDidLoad reads the library from the shared MPAssetPickerState and lists its groups on a
 * background queue. Each group is posted to the main thread, appended to assetGroups_, and the
 * table is reloaded; rows are read straight from that vector. A tap pushes an
 * MPAssetTableViewController that gets the same state. This screen talks back to the picker only
 * by setting the state's phase: picking an album when it appears, cancelled on Cancel.
 */
#include "shell/ui/MPAlbumTableViewController.h"

#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "shell/ui/MPAssetPickerState.h"
#include "shell/ui/MPAssetTableViewController.h"

MPAlbumTableViewController::MPAlbumTableViewController() : TableViewController(pf::ui::TableViewStyle::Plain) {}

void MPAlbumTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The title stays empty until every album has been posted, and a failed listing leaves it
    // empty.
    setTitle("");
    auto self = std::static_pointer_cast<MPAlbumTableViewController>(shared_from_this());
    navigationItem().rightBarButtonItem =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Cancel, self, &MPAlbumTableViewController::cancelAction);

    auto state = assetPickerState();
    auto library = state ? state->assetsLibrary() : nullptr;
    // Without a state or a library nothing is listed and the table stays empty.
    if (!library) return;
    // The background work holds the controller only weakly, so it does not keep a closed picker
    // alive; each main-thread step checks that the controller still lives.
    std::weak_ptr<MPAlbumTableViewController> weak = self;
    pf::ConcurrentQueue::global().async([library, weak] {
        pf::Error error;
        auto groups = library->groups(&error);
        if (!groups) {
            pf::log(pf::LogLevel::Info, "photo picker: the albums cannot be listed: " + error.localizedDescription);
            return;
        }
        for (const auto& group : *groups) {
            pf::performOnMain([weak, group] {
                auto me = weak.lock();
                if (!me) return;
                // Each album is added and shown on its own, so a large library fills the list one
                // row at a time.
                me->assetGroups_.push_back(group);
                me->tableView()->reloadData();
            }, false);
        }
        pf::performOnMain([weak] {
            if (auto me = weak.lock()) me->setTitle(tr("Albums"));
        }, false);
    });
}

void MPAlbumTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Back on the album list: the next album starts with nothing picked.
    if (auto state = assetPickerState()) state->setState(MPAssetPickerState::kStatePickingAlbum);
}

int MPAlbumTableViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    return static_cast<int>(assetGroups_.size());
}

std::shared_ptr<pf::ui::TableViewCell> MPAlbumTableViewController::cellForRow(pf::ui::TableView& table,
                                                                             const pf::ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kCellIdentifier);
    // at() throws for a row outside assetGroups_; the row count comes from its size.
    const auto& group = assetGroups_.at(static_cast<std::size_t>(indexPath.row));
    // The library holds photos only, so the group is its photos already.
    cell->textLabel()->setText(pf::format("%@ (%d)", group->name(), group->numberOfAssets()));
    auto poster = group->posterAsset();
    cell->imageView()->setImage(poster ? pf::ui::Image::named(poster->path().string(), {kRowHeight, kRowHeight})
                                       : pf::ui::Image{});
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

double MPAlbumTableViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

void MPAlbumTableViewController::didSelectRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.row);
    // A tap on a row that no longer exists, or outside a navigation stack, does nothing.
    if (row >= assetGroups_.size() || !navigationController()) return;
    auto grid = std::make_shared<MPAssetTableViewController>();
    // The grid gets the same weak state, so its picks and its Done reach the picker's observer.
    grid->setAssetPickerState(assetPickerState_);
    grid->setAssetsGroup(assetGroups_[row]);
    navigationController()->pushViewController(grid, true);
}

unsigned MPAlbumTableViewController::supportedInterfaceOrientations() const {
    return pf::ui::orientationmask::AllButUpsideDown;
}

void MPAlbumTableViewController::cancelAction() {
    // The picker observes this phase and tells its delegate of the cancel; nothing is popped or
    // closed here.
    if (auto state = assetPickerState()) state->setState(MPAssetPickerState::kStateCancelled);
}
