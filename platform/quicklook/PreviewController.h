#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"

namespace pf::quicklook {

class PreviewController;

// Where the preview's files come from.
class PreviewControllerDataSource {
public:
    virtual ~PreviewControllerDataSource() = default;
    virtual int numberOfPreviewItemsInPreviewController(PreviewController& controller) = 0;
    // The file of item `index` (from 0).
    virtual std::filesystem::path previewController_previewItemAtIndex(PreviewController& controller, int index) = 0;
};

// What the preview tells the screen that presented it.
class PreviewControllerDelegate {
public:
    virtual ~PreviewControllerDelegate() = default;
    virtual void previewControllerWillDismiss(PreviewController& controller) { (void)controller; }
    // The preview has gone from the screen.
    virtual void previewControllerDidDismiss(PreviewController& controller) { (void)controller; }
};

// A sheet's cells as text, row by row from its first row; short rows are
// not padded.
struct SheetContents {
    std::vector<std::vector<std::string>> rows;  // at most the rows asked for
    int rowCount = 0;                            // all the sheet's rows
};

// Reads the first sheet of a workbook: at most `maxRows` rows into
// `contents`; false with a reason in `error` when it cannot. The program
// registers one (the platform has no spreadsheet reader of its own).
using SheetReader = std::function<bool(const std::filesystem::path& path, int maxRows, SheetContents& contents,
                                       std::string& error)>;

// The platform's file preview, presented modally: one file at a time from
// the data source, its name as the title, "Done" to close it (the preview
// closes itself, telling its delegate), and with several files a toolbar to
// step through them. What a phone would draw is described as text that
// screen readers and tests see (previewText):
//   a JPEG or PNG picture   "Image 640 x 480 px" (its size in points, upright)
//   a workbook (.xls, .xlsx, .csv, with a SheetReader registered)
//                           "Sheet, 12 rows" and its cells as a text table:
//                               | A     | B
//                             1 | Name  | Mobile
//                           at most kMaxRowsShown rows and kMaxColumnsShown
//                           columns, cells cut to kMaxCellWidth characters
//   anything else           why there is no preview
//
// Thread safety: main thread only (the sheet reader runs there too).
class PreviewController : public pf::ui::NavigationController {
public:
    static constexpr int kMaxRowsShown = 200;
    static constexpr int kMaxColumnsShown = 26;
    static constexpr int kMaxCellWidth = 24;

    // Replaces the registered sheet reader (an empty one removes it).
    static void setSheetReader(SheetReader reader);
    // The extensions read as sheets, without the dot.
    static bool isSheetFile(const std::filesystem::path& path);

    PreviewController();

    std::shared_ptr<PreviewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<PreviewControllerDataSource> dataSource);
    std::shared_ptr<PreviewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PreviewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    int currentPreviewItemIndex() const { return index_; }
    // Shows item `index` (kept within the items there are); before the
    // preview appears, the item it opens on.
    void setCurrentPreviewItemIndex(int index);
    // Asks the data source again and shows the current item anew; done each
    // time the preview appears.
    void reloadData();

    // The text of what is shown now.
    std::string previewText() const;

    // The user taps Done; false when the preview is not on screen.
    bool userDone();
    // The user steps to the next (previous) file; false when there is none.
    bool userShowNext();
    bool userShowPrevious();

    void viewWillAppear(bool animated) override;

    // Renders a sheet as the table shown (for the screen and its tests).
    static std::string sheetText(const SheetContents& contents);

private:
    void showCurrent();

    std::weak_ptr<PreviewControllerDataSource> dataSource_;
    std::weak_ptr<PreviewControllerDelegate> delegate_;
    int index_ = 0;
    int count_ = 0;
    bool closing_ = false;  // Done was tapped since the preview appeared
};

}  // namespace pf::quicklook
