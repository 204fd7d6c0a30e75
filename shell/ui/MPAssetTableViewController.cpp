/*
 * Shows one album's photos as a grid for the multi-picker, where each table row is an
 * MPAssetsTableViewCell holding as many photos as fit across. fetchAssets wraps the album's photos
 * on a background queue and appends them to fetchedAssets_ on the main thread. Every row and
 * column maps back to that flat vector through assetsPerRow, so the layout and the mapping must
 * use the same width. Taps arrive through the cell's delegate calls, which check the selection
 * limit, mark the wrapper and update the shared MPAssetPickerState. Done sets the state's phase
 * for the picker to report, and scripted taps scroll to a photo and tap it.
 */
#include "shell/ui/MPAssetTableViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "shell/ui/MPAssetPickerState.h"
#include "shell/ui/MPAssetViewColumn.h"
#include "shell/ui/MPAssetWrapper.h"
#include "shell/ui/MPAssetsTableViewCell.h"

MPAssetTableViewController::MPAssetTableViewController() : TableViewController(pf::ui::TableViewStyle::Plain) {}

void MPAssetTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle("");
    auto self = std::static_pointer_cast<MPAssetTableViewController>(shared_from_this());
    navigationItem().rightBarButtonItem =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Done, self, &MPAssetTableViewController::doneAction);
    auto table = tableView();
    table->setContentInset({2, 0, 2, 0});
    table->setSeparatorStyle(pf::ui::TableViewSeparatorStyle::None);
    // Row selection is off: taps go to the photos inside a cell, which report through the delegate
    // calls below.
    table->setAllowsSelection(false);
    fetchAssets();
}

void MPAssetTableViewController::fetchAssets() {
    auto group = assetsGroup();
    // Without an album the grid stays empty.
    if (!group) return;
    std::weak_ptr<MPAssetTableViewController> weak =
        std::static_pointer_cast<MPAssetTableViewController>(shared_from_this());
    pf::ConcurrentQueue::global().async([group, weak] {
        // Newest first.
        group->enumerateAssets(true, [&](const std::shared_ptr<const pf::photos::Asset>& asset, std::size_t, bool&) {
            pf::performOnMain([weak, asset] {
                // Photos are appended without a reload; the table shows them at the early reload
                // or at the final one.
                if (auto me = weak.lock()) me->fetchedAssets_.push_back(MPAssetWrapper::wrapperWithAsset(asset));
            }, false);
        });
        pf::performOnMain([weak, name = group->name()] {
            auto me = weak.lock();
            if (!me) return;
            me->tableView()->reloadData();
            // The album's name becomes the title only once all its photos have been posted.
            me->setTitle(name);
        }, false);
    });
    // Shows what has come by then, should the whole album take long.
    pf::RunLoop::main().performAfter(kEarlyReloadSeconds, [weak] {
        // Does nothing if the grid has gone by then.
        if (auto me = weak.lock()) me->tableView()->reloadData();
    });
}

void MPAssetTableViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Unlike the album list's phase, this one keeps the selection; it also replaces a
    // limit-reached phase.
    if (auto state = assetPickerState()) state->setState(MPAssetPickerState::kStatePickingAssets);
}

void MPAssetTableViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                           double duration) {
    TableViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // The number of photos per row depends on the width, so a rotation lays out every row again.
    tableView()->reloadData();
}

unsigned MPAssetTableViewController::supportedInterfaceOrientations() const {
    return pf::ui::orientationmask::AllButUpsideDown;
}

std::size_t MPAssetTableViewController::assetsPerRow() {
    auto table = tableView();
    // The width inside the side insets is floored to whole columns and never drops below 1: a
    // width of 3.5 columns gives 3, and half a column still gives 1. The minimum of 1 keeps the
    // divisions that use this value from dividing by zero.
    const double width = table->bounds().width() - table->contentInset().left - table->contentInset().right;
    return static_cast<std::size_t>(std::max(1.0, std::floor(width / kColumnWidth)));
}

int MPAssetTableViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    const std::size_t perRow = assetsPerRow();
    // Rounds up so a partial last row is shown: 10 photos at 4 per row make 3 rows, and no photos
    // make no rows.
    return static_cast<int>((fetchedAssets_.size() + perRow - 1) / perRow);
}

double MPAssetTableViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

std::shared_ptr<pf::ui::TableViewCell> MPAssetTableViewController::cellForRow(pf::ui::TableView& table,
                                                                             const pf::ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MPAssetsTableViewCell>(table.dequeueReusableCell(kCellIdentifier));
    if (!cell) cell = std::make_shared<MPAssetsTableViewCell>(kCellIdentifier);
    // The delegate is set on every cell, whether reused or new.
    cell->setDelegate(std::static_pointer_cast<MPAssetTableViewController>(shared_from_this()));
    const std::size_t perRow = assetsPerRow();
    // Both ends are clamped to the photo count, so the last row can be short: row 2 of 10 photos
    // at 4 per row holds photos 8 and 9.
    const std::size_t first = std::min(fetchedAssets_.size(), static_cast<std::size_t>(indexPath.row) * perRow);
    const std::size_t last = std::min(fetchedAssets_.size(), first + perRow);
    cell->setCellAssetViews({fetchedAssets_.begin() + static_cast<std::ptrdiff_t>(first),
                             fetchedAssets_.begin() + static_cast<std::ptrdiff_t>(last)});
    return cell;
}

std::shared_ptr<MPAssetWrapper> MPAssetTableViewController::wrapperAt(MPAssetsTableViewCell& cell, std::size_t column) {
    auto path = tableView()->indexPathForCell(cell);
    if (!path) return nullptr;
    // Recomputes the flat index from the cell's current row, so row 2, column 1 at 4 per row is
    // photo 9; a cell no longer in the table, or an index past the end, gives null.
    const std::size_t index = static_cast<std::size_t>(path->row) * assetsPerRow() + column;
    return index < fetchedAssets_.size() ? fetchedAssets_[index] : nullptr;
}

bool MPAssetTableViewController::assetsTableViewCell_shouldSelectAssetAtColumn(MPAssetsTableViewCell& cell,
                                                                               std::size_t column) {
    auto state = assetPickerState();
    if (!state) return false;
    const std::int64_t limit = state->selectionLimit();
    // A limit of 0 allows any number of picks; otherwise a pick is allowed only while the count is
    // below the limit.
    const bool allowed = limit == 0 || static_cast<std::int64_t>(state->selectedCount()) < limit;
    auto wrapper = wrapperAt(cell, column);
    // Example with a limit of 3 and 3 picked: a tap on an unpicked photo sets limit-reached, which
    // the picker reports to its delegate, and the pick is refused.
    if (!allowed && !(wrapper && wrapper->selected)) {
        state->setState(MPAssetPickerState::kStateSelectionLimitReached);
        return false;
    }
    // At the limit a tap on a picked photo is answered "no": it unpicks it.
    state->setState(MPAssetPickerState::kStatePickingAssets);
    // At the limit this returns false for a picked photo too; setting the phase above also ends a
    // limit-reached phase.
    return allowed;
}

void MPAssetTableViewController::assetsTableViewCell_didSelectAsset_atColumn(MPAssetsTableViewCell& cell,
                                                                             bool selected, std::size_t column) {
    auto wrapper = wrapperAt(cell, column);
    auto state = assetPickerState();
    if (!wrapper || !state) return;
    wrapper->selected = selected;
    // The wrapper's flag and the shared selection are kept in step here, and the resulting count
    // feeds the title below.
    state->changeSelectionState(selected, wrapper->asset);
    // Without a limit the title keeps the album's name.
    if (state->selectionLimit() == 0) return;
    std::weak_ptr<MPAssetTableViewController> weak =
        std::static_pointer_cast<MPAssetTableViewController>(shared_from_this());
    pf::performOnMain([weak] {
        auto me = weak.lock();
        auto s = me ? me->assetPickerState() : nullptr;
        auto group = me ? me->assetsGroup() : nullptr;
        if (!s || !group) return;
        // With 2 picked and a limit of 5, the title shows the album name followed by (2/5).
        me->setTitle(pf::format("%@ (%u/%u)", group->name(), static_cast<unsigned long long>(s->selectedCount()),
                                static_cast<unsigned long long>(s->selectionLimit())));
    }, false);
}

bool MPAssetTableViewController::indexOfAsset(const std::string& reference, std::size_t& index,
                                              std::string& error) const {
    // A reference containing a slash is matched against each photo's full reference, any other
    // against its file name. The first match wins, counting from the newest photo.
    const bool withAlbum = reference.find('/') != std::string::npos;
    for (std::size_t i = 0; i < fetchedAssets_.size(); ++i) {
        const auto& asset = fetchedAssets_[i]->asset;
        if ((withAlbum ? asset->reference() : asset->fileName()) == reference) {
            index = i;
            return true;
        }
    }
    error = "no photo \"" + reference + "\" in the album on screen";
    return false;
}

bool MPAssetTableViewController::userTapAssetAtIndex(std::size_t index, std::string& error) {
    if (index >= fetchedAssets_.size()) {
        error = "the album on screen has " + std::to_string(fetchedAssets_.size()) + " photos; there is no photo " +
                std::to_string(index + 1);
        return false;
    }
    auto table = tableView();
    const std::size_t perRow = assetsPerRow();
    // The index splits into row and column: index 9 at 4 per row is row 2, column 1.
    const pf::ui::IndexPath path{0, static_cast<int>(index / perRow)};
    // Laying out before the scroll lets the table know the row, and laying out again after it lets
    // cellForRow return the cell now on screen.
    table->layoutIfNeeded();
    table->scrollToRow(path);
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<MPAssetsTableViewCell>(table->cellForRow(path));
    const std::size_t column = index % perRow;
    // A short last row, or a cell that is not on screen, fails with a message.
    if (!cell || column >= cell->cellAssetViews().size()) {
        error = "the photo is not on screen";
        return false;
    }
    // The tap goes through the photo's view rather than changing the selection directly.
    cell->cellAssetViews()[column]->tap();
    return true;
}

void MPAssetTableViewController::doneAction() {
    // The picker observes this phase and hands its delegate the picked photos.
    if (auto state = assetPickerState()) state->setState(MPAssetPickerState::kStateDone);
}
