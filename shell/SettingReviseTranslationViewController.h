#pragma once

#include <memory>
#include <string>

#include "platform/messageui/MailComposeViewControllerDelegate.h"
#include "shell/ui/SettingBaseViewController.h"

// The page of revised interface translations: the switch that turns them on
// and off (the global parameter "Revise_Translation"), the way to the list
// of texts to revise, and, while some revision differs from the shipped
// text, the mail that sends the revisions to the maker.
//
// Switching on writes the translations workbook ("localizable-<language>.xls"
// in the documents folder) when it is not there yet; the revisions take
// effect in full at the next start, which reads the workbook. Before the
// list opens, the workbook's revisions are read when none are held (the
// switch was off at the start), so that leaving the list never writes the
// shipped texts over revisions made in an earlier session.
//
// Thread safety: main thread only.
class SettingReviseTranslationViewController : public SettingBaseViewController,
                                               public pf::messageui::MailComposeViewControllerDelegate {
public:
    static constexpr int kRowRevise = 0;
    static constexpr int kRowEdit = 1;
    static constexpr int kRowContribute = 2;
    static constexpr const char* kParameter = "Revise_Translation";

    explicit SettingReviseTranslationViewController(std::string nibName = kNibName)
        : SettingBaseViewController(std::move(nibName)) {}

    // Builds the rows anew: the contribute row only while isRevised().
    void initRows();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void onReloadRow(const Row& row) override;
    std::string titleForFooterInSection(pf::ui::TableView&, int section) override;
    void onSwitchRow(const Row& row, bool valueChanged) override;
    void onRowClicked(const Row& row) override;

    // An alert with one button "OK".
    void showAlert(const std::string& title, const std::string& message);
    // A plain-text mail with the file at `attachFilePath` attached under its
    // own name; without a network or a mail account an alert says so.
    void sendEmailWithSubject(const std::string& subject, const std::string& body, const std::string& attachFilePath);
    void mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                  pf::messageui::MailComposeResult result,
                                                  const pf::Error& error) override;

    // The first section's footer with revised translations on, and off.
    const std::string& tipMessageOn() const { return tipMessageOn_; }
    const std::string& tipMessageOff() const { return tipMessageOff_; }

    pf::ui::TableViewCellEditingStyle editingStyleForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override {
        return pf::ui::TableViewCellEditingStyle::None;
    }
    bool canEditRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return false; }

    // The MIME type a mail gives an attached file, by its ending.
    static std::string mimeTypeForAttachment(const std::string& path);

private:
    // Whether the global parameter is on.
    static bool reviseOn();
    // The workbook's revisions in memory; false (the user told) when there
    // are none and the workbook cannot be read.
    bool holdRevisions();
    // Rebuilds the rows and redraws them.
    void reload();

    std::string tipMessageOn_;
    std::string tipMessageOff_;
};
