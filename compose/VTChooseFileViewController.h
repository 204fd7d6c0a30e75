#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTChooseFileViewControllerDelegate.h"
#include "core/search/VTSearchIndexDelegate.h"
#include "platform/messageui/MailComposeViewControllerDelegate.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/SearchBarDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class BarButtonItem;
class Button;
class PopoverController;
class SearchBar;
class TextField;
class Toolbar;
}  // namespace pf::ui
class VTFileObject;
class VTSearchIndex;
class VTSearchResult;

// The files of the shared documents folder whose endings are among
// fileExtensions, with a search field (the index "MyFilesIndex", rebuilt
// each time the list is about to be shown, so it always matches the
// folder). Outside create mode a tap chooses a file: the hook
// processChooseFilePath, then the delegate, get its full path. In create
// mode a "File name" row takes a new name (a tap on a file copies its name
// there), Done hands the delegate the path in the documents folder, asking
// first when the name is taken, and Cancel tells the delegate.
//
// With allowMultiSelect each row has a tick box and, while files are
// ticked, a toolbar mails them, opens the one ticked file in another program
// or deletes them. The "WiFi" button opens the Wi-Fi upload screen.
//
// A name typed in create mode names a file directly in the documents folder:
// one holding "/" or NUL, "." and "..", and the names of the program's own
// folders there are refused with a message. A name counts as taken when any
// entry of the folder has it without regard to case (as the free-name rule
// counts it); the question names that entry, and the answer Yes hands over
// its path, so the file asked about is the one replaced. A folder of that
// name cannot be replaced: the user is told so.
//
// With allowPickupPhotos an "Other Files" section's "Photo Library" row opens
// the photo picker; a picked photo is saved into the folder.
//
// Subclasses (the Files tab) override the hooks processChooseFilePath and
// willPushViewController. The chooser never leaves by itself.
//
// Thread safety: main thread only.
class VTChooseFileViewController : public VTBaseViewController,
                                   public pf::ui::SearchBarDelegate,
                                   public VTSearchIndexDelegate,
                                   public pf::ui::AlertViewDelegate,
                                   public pf::ui::ActionSheetDelegate,
                                   public pf::messageui::MailComposeViewControllerDelegate,
                                   public pf::ui::DocumentInteractionControllerDelegate,
                                   public pf::ui::ImagePickerControllerDelegate {
public:
    static constexpr const char* kIndexName = "MyFilesIndex";
    static constexpr int kOverwriteAlertTag = 10;
    static constexpr int kDeleteSheetTag = 20;
    // Tick boxes carry 100 plus their row.
    static constexpr int kTickButtonTagBase = 100;
    static constexpr double kFileRowHeight = 58;
    static constexpr double kSearchBarHeight = 44;
    // How far a tick box pushes the rest of a row to the right.
    static constexpr double kTickShift = 38;
    // A picked photo is saved under a free name made from this one, at this
    // JPEG quality.
    static constexpr const char* kPhotoFileName = "image.jpg";
    static constexpr double kPhotoQuality = 0.7;
    // The square at the view's origin a tablet's photo popover points at.
    static constexpr double kPopoverAnchorSide = 300;

    // fileExtensions ["xls"], defaultFileExtension "xls", sorted by name.
    VTChooseFileViewController();

    // --- Settings, before the chooser is pushed ---------------------------------
    bool allowCreate() const { return allowCreate_; }
    void setAllowCreate(bool allow) { allowCreate_ = allow; }
    bool allowMultiSelect() const { return allowMultiSelect_; }
    void setAllowMultiSelect(bool allow) { allowMultiSelect_ = allow; }
    // Keep the back button instead of the Refresh button.
    bool allowBack() const { return allowBack_; }
    void setAllowBack(bool allow) { allowBack_ = allow; }
    // An "Other Files" section with a "Photo Library" row.
    bool allowPickupPhotos() const { return allowPickupPhotos_; }
    void setAllowPickupPhotos(bool allow) { allowPickupPhotos_ = allow; }
    // 0 by name, 1 by modification date (newest first).
    int fileSortType() const { return fileSortType_; }
    void setFileSortType(int type) { fileSortType_ = type; }
    // Kept for callers; the chooser does not read it.
    int actionTag() const { return actionTag_; }
    void setActionTag(int tag) { actionTag_ = tag; }
    // Endings without the dot; "*" admits every file.
    const std::vector<std::string>& fileExtensions() const { return fileExtensions_; }
    void setFileExtensions(std::vector<std::string> extensions) { fileExtensions_ = std::move(extensions); }
    // Appended to a new name that does not end in it; empty for none.
    const std::string& defaultFileExtension() const { return defaultFileExtension_; }
    void setDefaultFileExtension(std::string extension) { defaultFileExtension_ = std::move(extension); }
    std::shared_ptr<VTChooseFileViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTChooseFileViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- State ------------------------------------------------------------------
    int selectedCount() const { return selectedCount_; }
    const std::vector<std::shared_ptr<VTFileObject>>& files() const { return files_; }
    const std::shared_ptr<pf::ui::SearchBar>& mySearchBar() const { return mySearchBar_; }
    const std::shared_ptr<VTSearchIndex>& index() const { return index_; }
    const std::shared_ptr<VTSearchResult>& searchResult() const { return searchResult_; }
    const std::shared_ptr<pf::ui::TextField>& fileNameTextField() const { return fileNameTextField_; }
    const std::shared_ptr<pf::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& barButtonOpenIn() const { return barButtonOpenIn_; }
    const std::shared_ptr<pf::ui::PopoverController>& popoverController() const { return popoverController_; }

    // The position in files() of the first file of that name; -1 for none.
    int getIndexWithFileName(const std::string& name) const;
    // The number of ticked files.
    int getSelectedCount() const;

    // --- Actions ----------------------------------------------------------------
    void selectCancelAction();
    // Reads the folder again.
    void selectRefreshAction();
    // Pushes the Wi-Fi upload screen.
    void selectWiFiAction();
    // Create mode's Done: checks the typed name, asks before replacing.
    void selectDoneAction();
    void toolbarSendEmailAction();
    void toolbarDeleteFilesAction();
    void toolbarOpenInAction();
    // A row's tick box: ticks or unticks its file.
    void selectFileAt(pf::ui::Button& button);

    // --- Hooks for subclasses (empty here) --------------------------------------
    // A file was tapped outside create mode: its full path.
    virtual void processChooseFilePath(const std::string& path);
    // A screen is about to be pushed over this one.
    virtual void willPushViewController(const std::shared_ptr<pf::ui::ViewController>& screen);

    // Reads the folder into files() (keeping the ticks of files still
    // there) and rebuilds the index.
    void initData();
    void createToolbar();
    void refreshView() override;

    // --- Sections ---------------------------------------------------------------
    // 2 in create mode or with the photo row, else 1.
    int getSections() const;
    // -1 where there is no such section.
    int getInputFileNameSection() const;
    int getFileSharingSection() const;
    int getOtherFileSection() const;

    // --- Life cycle and platform calls ------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void keyboardDidShow();
    void keyboardDidHide();
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;

    void didSearch_result_query(VTSearchIndex& index, const std::shared_ptr<VTSearchResult>& result,
                                const std::string& query) override;
    void searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(pf::ui::SearchBar&) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView&) override;

    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;
    void mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                  pf::messageui::MailComposeResult result,
                                                  const pf::Error& error) override;
    void documentInteractionControllerDidDismissOptionsMenu(pf::ui::DocumentInteractionController&) override {}
    // A photo picked in the "Photo Library" row's picker: saved into the
    // documents folder as a JPEG under a free name; the picker closes.
    void imagePickerController_didFinishPickingMediaWithInfo(pf::ui::ImagePickerController& picker,
                                                             const pf::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(pf::ui::ImagePickerController& picker) override;

protected:
    // Pushes `screen` over this one, animated, with this screen's frame.
    void push(const std::shared_ptr<pf::ui::ViewController>& screen);

private:
    bool searching() const;
    // The file a row of the file section shows: the listed file of the
    // hit's name while searching, else files()[row]; null past the end.
    std::shared_ptr<VTFileObject> fileAtRow(int row) const;
    std::vector<std::shared_ptr<VTFileObject>> tickedFiles() const;
    void reloadAndRefresh();
    // The photo picker: in a popover on a tablet, presented elsewhere.
    void openPhotoLibrary();
    void closePhotoPicker(pf::ui::ImagePickerController& picker);
    // The name typed in create mode as it will be saved, or nullopt after
    // telling the user why it cannot be.
    std::optional<std::string> typedFileName();
    void chooseName(const std::string& name);

    bool allowCreate_ = false;
    bool allowMultiSelect_ = false;
    bool allowBack_ = false;
    bool allowPickupPhotos_ = false;
    int selectedCount_ = 0;
    int fileSortType_ = 0;
    int actionTag_ = 0;
    std::shared_ptr<pf::ui::SearchBar> mySearchBar_;
    std::shared_ptr<VTSearchIndex> index_;
    std::shared_ptr<VTSearchResult> searchResult_;
    std::vector<std::shared_ptr<VTFileObject>> files_;
    std::shared_ptr<pf::ui::TextField> fileNameTextField_;
    std::weak_ptr<VTChooseFileViewControllerDelegate> delegate_;
    std::shared_ptr<pf::ui::Toolbar> toolbar_;
    std::vector<std::string> fileExtensions_{"xls"};
    std::string defaultFileExtension_ = "xls";
    std::shared_ptr<pf::ui::BarButtonItem> barButtonOpenIn_;
    std::shared_ptr<pf::ui::PopoverController> popoverController_;
    // The name the overwrite question is about, until it is answered.
    std::string pendingName_;
};
