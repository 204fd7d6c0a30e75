/*
 * Turns a file into the text a preview shows and runs the one-screen navigation controller that
 * steps through the files a data source lists. showCurrent asks the data source for the path at
 * index_, and describeFile turns that path into text: a sheet's table through the registered
 * SheetReader, an image's size, or the reason there is no preview. PreviewItemScreen displays the
 * text and a toolbar, and its buttons call back into userDone, userShowPrevious and userShowNext
 * through its navigation controller. count_ is refreshed and index_ clamped in reloadData, which
 * runs each time the preview appears. The sheet reader is a single process-wide function guarded
 * by a mutex.
 */
#include "platform/quicklook/PreviewController.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <system_error>

#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"

namespace pf::quicklook {
namespace {

using namespace pf::ui;

std::mutex gReaderMutex;  // guards gReader: registered at start, read by each preview
SheetReader gReader;

// Returns a copy of the function, so the reader runs without holding the lock; it is empty when
// none is registered.
SheetReader sheetReader() {
    std::lock_guard<std::mutex> lock(gReaderMutex);
    return gReader;
}

// Characters as a reader counts them: one per code point.
std::size_t width(const std::string& s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): the 3-byte "né" counts
    // 2. This is not a display width.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The first `n` characters of `s`.
std::string prefix(const std::string& s, std::size_t n) {
    // Cuts just before the lead byte of character n+1, so a multi-byte character is never split. A
    // string of n or fewer characters comes back whole, and n = 0 gives an empty string.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

// The min keeps the space count from wrapping when `s` is already wider than `to`; such a string
// gets nothing appended.
std::string padded(const std::string& s, std::size_t to) { return s + std::string(to - std::min(to, width(s)), ' '); }

// A cell on one line, cut to the column's limit.
std::string cellText(const std::string& raw) {
    std::string s;
    // Line breaks and tabs become spaces so that a cell cannot break its table row apart.
    for (char c : raw) s += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    const auto limit = static_cast<std::size_t>(PreviewController::kMaxCellWidth);
    // Example: a 30-character cell becomes its first 23 characters plus the ellipsis, 24
    // characters in all, which is exactly the limit.
    if (width(s) > limit) s = prefix(s, limit - 1) + "\u2026";
    return s;
}

// "A", "B", ... "Z", "AA", ...
std::string columnName(int column) {
    std::string name;
    // Bijective base 26. Column 25 gives n = 26 and "Z". Column 27 gives n = 28, which yields 'B'
    // because (28-1)%26 = 1, then n = 1 yields 'A', so the name is "AB".
    for (int n = column + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// Removes the padding of a row's last cell, which would otherwise leave trailing spaces on every
// table line.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What the preview shows of one file.
std::string describeFile(const std::filesystem::path& path) {
    // Passing an error code keeps status from throwing; a failed lookup and a missing path get the
    // same message.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return "The file cannot be opened: it does not exist";
    if (!std::filesystem::is_regular_file(status)) return "The file cannot be opened: it is not a file";
    // Sheets are chosen by extension alone, before any image attempt. Without a registered reader
    // they get no preview even if the file is valid.
    if (PreviewController::isSheetFile(path)) {
        SheetReader reader = sheetReader();
        if (!reader) return "No preview for this kind of file";
        SheetContents contents;
        std::string error;
        // The reader is asked for at most kMaxRowsShown rows, the most sheetText will show.
        if (!reader(path, PreviewController::kMaxRowsShown, contents, error))
            return "The sheet cannot be read: " + error;
        return PreviewController::sheetText(contents);
    }
    pf::Error error;
    // Anything that is not a sheet is tried as an image. Only the not-an-image error becomes the
    // no-preview message with the byte count; any other image error is reported as a file that
    // cannot be opened.
    if (auto image = pf::photos::Image::imageWithContentsOfFile(path, &error)) {
        const Size size = image->size();
        // %.0lf rounds each dimension to a whole number.
        return pf::format("Image %.0lf x %.0lf px", size.width, size.height);
    }
    if (error.domain == pf::photos::kImageErrorDomain && error.code == pf::photos::kImageErrorNotAnImage)
        return "No preview for this kind of file (" + std::to_string(std::filesystem::file_size(path, ec)) + " bytes)";
    return "The file cannot be opened: " + error.localizedDescription;
}

// The one screen of the preview: the file's text, and a toolbar to step
// through several files.
class PreviewItemScreen : public ViewController {
public:
    // The label takes the view's height minus a 44-point toolbar strip at the bottom, and the
    // autoresizing masks keep that split when the view resizes. Zero lines lets the label wrap the
    // whole text.
    void viewDidLoad() override {
        const Rect b = view()->bounds();
        content_ = std::make_shared<Label>(Rect{0, 0, b.width(), b.height() - 44});
        content_->setNumberOfLines(0);
        content_->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleHeight);
        view()->addSubview(content_);
        toolbar_ = std::make_shared<Toolbar>(Rect{0, b.height() - 44, b.width(), 44});
        toolbar_->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleTopMargin);
        view()->addSubview(toolbar_);
        // The buttons target this screen through a shared pointer, so the screen must be owned by
        // a shared_ptr, as the PreviewController constructor makes it.
        auto self = std::static_pointer_cast<PreviewItemScreen>(shared_from_this());
        navigationItem().leftBarButtonItem = BarButtonItem::create(BarButtonSystemItem::Done, self, &PreviewItemScreen::done);
        // Applies whatever show() stored before the view existed.
        update();
    }

    // Can be called before the view loads; the values are kept until viewDidLoad applies them.
    void show(std::string title, std::string text, int index, int count) {
        title_ = std::move(title);
        text_ = std::move(text);
        index_ = index;
        count_ = count;
        if (isViewLoaded()) update();
    }

    const std::string& text() const { return text_; }

private:
    // Null when this screen is not inside a PreviewController, and then the buttons do nothing.
    PreviewController* preview() const { return dynamic_cast<PreviewController*>(navigationController()); }

    void done() {
        if (auto* p = preview()) p->userDone();
    }
    void previous() {
        if (auto* p = preview()) p->userShowPrevious();
    }
    void next() {
        if (auto* p = preview()) p->userShowNext();
    }

    // The items are rebuilt on every call so that their enabled states follow index_. Example:
    // index 0 of 3 gives Previous disabled, "1 of 3", and Next enabled. With fewer than 2 items
    // the toolbar is hidden and emptied.
    void update() {
        setTitle(title_);
        content_->setText(text_);
        toolbar_->setHidden(count_ < 2);
        if (count_ < 2) {
            toolbar_->setItems({});
            return;
        }
        auto self = std::static_pointer_cast<PreviewItemScreen>(shared_from_this());
        auto back = BarButtonItem::create("Previous", BarButtonItemStyle::Plain, self, &PreviewItemScreen::previous);
        back->setEnabled(index_ > 0);
        auto forward = BarButtonItem::create("Next", BarButtonItemStyle::Plain, self, &PreviewItemScreen::next);
        forward->setEnabled(index_ + 1 < count_);
        auto position = BarButtonItem::create(pf::format("%d of %d", index_ + 1, count_), BarButtonItemStyle::Plain);
        // A disabled item serves as a position label that cannot be tapped.
        position->setEnabled(false);
        toolbar_->setItems({back, BarButtonItem::create(BarButtonSystemItem::FlexibleSpace), position,
                            BarButtonItem::create(BarButtonSystemItem::FlexibleSpace), forward});
    }

    std::shared_ptr<Label> content_;
    std::shared_ptr<Toolbar> toolbar_;
    std::string title_;
    std::string text_;
    int index_ = 0;
    int count_ = 0;
};

// The root is the PreviewItemScreen passed in by the constructor, so the static cast holds as long
// as that root is not replaced.
PreviewItemScreen& itemScreen(const PreviewController& controller) {
    return static_cast<PreviewItemScreen&>(*controller.viewControllers().front());
}

}  // namespace

// The lock pairs with sheetReader(), so a preview never copies a half-assigned function.
void PreviewController::setSheetReader(SheetReader reader) {
    std::lock_guard<std::mutex> lock(gReaderMutex);
    gReader = std::move(reader);
}

bool PreviewController::isSheetFile(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return pf::equalsIgnoringCase(ext, ".xls") || pf::equalsIgnoringCase(ext, ".xlsx") ||
           pf::equalsIgnoringCase(ext, ".csv");
}

PreviewController::PreviewController() : NavigationController(std::make_shared<PreviewItemScreen>()) {}

void PreviewController::setDataSource(std::weak_ptr<PreviewControllerDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // The items are asked for when the preview appears: the presenting
    // screen may still be choosing them.
    if (isVisible()) reloadData();
}

// Negative indices become 0 at once. The upper bound waits for count_, which only reloadData
// refreshes. Example: while visible with 3 items, 7 becomes 2.
void PreviewController::setCurrentPreviewItemIndex(int index) {
    index_ = std::max(index, 0);
    if (!isVisible()) return;  // kept within the items when they are known
    index_ = std::min(index_, std::max(count_ - 1, 0));
    showCurrent();
}

void PreviewController::reloadData() {
    auto source = dataSource();
    // A missing source or a negative count is treated as no items.
    count_ = source ? std::max(0, source->numberOfPreviewItemsInPreviewController(*this)) : 0;
    // The inner max keeps the clamp range valid when there are no items: count 0 clamps any index
    // to 0.
    index_ = std::clamp(index_, 0, std::max(count_ - 1, 0));
    showCurrent();
}

void PreviewController::showCurrent() {
    auto source = dataSource();
    // A count of 0 also hides the toolbar in update().
    if (!source || count_ == 0) {
        itemScreen(*this).show("", "No file to preview", 0, 0);
        return;
    }
    // The path is requested on every show and is not cached, so a changed data source is followed.
    const std::filesystem::path path = source->previewController_previewItemAtIndex(*this, index_);
    itemScreen(*this).show(path.filename().string(), describeFile(path), index_, count_);
}

std::string PreviewController::previewText() const { return itemScreen(*this).text(); }

// closing_ is reset so that a preview presented again can be closed again. The items are re-read
// on each appearance, which is when a data source set beforehand takes effect.
void PreviewController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    closing_ = false;
    reloadData();
}

bool PreviewController::userDone() {
    assert(pf::isMainThread());
    // Refuses a second tap while a dismissal is under way, and any tap while the preview is not
    // presented or not on screen.
    if (closing_ || !presentingViewController() || !isVisible()) return false;
    closing_ = true;
    // self keeps the controller alive while the delegate call and the dismissal start.
    auto self = std::static_pointer_cast<PreviewController>(shared_from_this());
    if (auto d = delegate()) d->previewControllerWillDismiss(*this);
    std::weak_ptr<PreviewController> weak = self;
    // The completion holds only a weak pointer. If the controller is destroyed before the
    // completion runs, no did-dismiss call is made.
    dismissViewController(true, [weak] {
        auto me = weak.lock();
        if (!me) return;
        if (auto d = me->delegate()) d->previewControllerDidDismiss(*me);
    });
    return true;
}

bool PreviewController::userShowNext() {
    // Example: at index 2 of 3 items this returns false and nothing changes.
    if (index_ + 1 >= count_) return false;
    setCurrentPreviewItemIndex(index_ + 1);
    return true;
}

bool PreviewController::userShowPrevious() {
    if (index_ <= 0) return false;
    setCurrentPreviewItemIndex(index_ - 1);
    return true;
}

std::string PreviewController::sheetText(const SheetContents& contents) {
    std::size_t columns = 0;
    // Short rows are not padded, so the column count is the length of the longest row.
    for (const auto& row : contents.rows) columns = std::max(columns, row.size());
    const std::size_t shownColumns = std::min<std::size_t>(columns, kMaxColumnsShown);
    const std::size_t shownRows = std::min<std::size_t>(contents.rows.size(), kMaxRowsShown);

    std::vector<std::size_t> widths(shownColumns);
    // Each width starts at its header name's width so that narrow columns still fit "A", "AA" and
    // so on.
    for (std::size_t c = 0; c < shownColumns; ++c) widths[c] = width(columnName(static_cast<int>(c)));
    for (std::size_t r = 0; r < shownRows; ++r)
        for (std::size_t c = 0; c < shownColumns && c < contents.rows[r].size(); ++c)
            widths[c] = std::max(widths[c], width(cellText(contents.rows[r][c])));
    // Row numbers are right-aligned to the digit count of the last shown row: 12 rows give width
    // 2. The max with 1 keeps a width of 1 for zero rows.
    const std::size_t numberWidth = std::to_string(std::max<std::size_t>(shownRows, 1)).size();

    // The reader's rowCount may be smaller than the rows actually handed over, so the larger of
    // the two is reported.
    const int rowCount = std::max(contents.rowCount, static_cast<int>(contents.rows.size()));
    std::string out = pf::format("Sheet, %d rows", rowCount);
    // With no cells, only the summary line is returned.
    if (shownColumns == 0) return out;
    std::string line = std::string(numberWidth, ' ');
    for (std::size_t c = 0; c < shownColumns; ++c) line += " | " + padded(columnName(static_cast<int>(c)), widths[c]);
    out += "\n" + trimRight(line);
    for (std::size_t r = 0; r < shownRows; ++r) {
        const std::string number = std::to_string(r + 1);
        line = std::string(numberWidth - number.size(), ' ') + number;
        // Up to the row's last cell that holds something.
        std::size_t used = std::min(contents.rows[r].size(), shownColumns);
        while (used > 0 && contents.rows[r][used - 1].empty()) --used;
        // Trailing empty cells are left out, so a row of empty cells shows only its number.
        for (std::size_t c = 0; c < used; ++c) line += " | " + padded(cellText(contents.rows[r][c]), widths[c]);
        out += "\n" + trimRight(line);
    }
    // Example: 350 rows with 200 shown appends "(150 more rows)".
    if (rowCount > static_cast<int>(shownRows)) out += pf::format("\n(%d more rows)", rowCount - static_cast<int>(shownRows));
    // Columns beyond kMaxColumnsShown are counted here but never rendered.
    if (columns > shownColumns) out += pf::format("\n(%d more columns)", static_cast<int>(columns - shownColumns));
    return out;
}

}  // namespace pf::quicklook
