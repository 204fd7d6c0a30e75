#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "shell/FAQObject.h"

namespace pf::ui {
class TableView;
}

// The frequently asked questions as a list of numbered questions; tapping one
// opens or closes its answer below it. The entries come from a text file of
// the bundle: "faqs.txt" in English, or the translated file of the device's
// language when the bundle has one, with a button that switches between that
// language and English.
//
// File format (parseFAQText): UTF-8; every CR and every LF ends a line; each
// line is trimmed of blanks and tabs. A non-empty line after an empty one (or
// the first non-empty line) is a question, the non-empty lines after it are
// its answer, and an empty line closes the entry. An entry that no empty line
// closes (no line end after the last line) is not shown.
//
// Thread safety: main thread only.
class FAQViewController : public pf::ui::ViewController,
                          public pf::ui::TableViewDataSource,
                          public pf::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "FAQViewController";
    static constexpr const char* kEnglishFileName = "faqs.txt";

    // The translated file and the button title for a language code (compared
    // without regard to case); nullopt for a language without one.
    struct Translation {
        std::string fileName;
        std::string languageName;
    };
    static std::optional<Translation> translationForLanguage(const std::string& language);
    // The entries of a FAQ text, each closed.
    static std::vector<FAQObject> parseFAQText(const std::string& text);

    // Looks up the device's language: with a translated file in the bundle,
    // the screen opens in that language with a switch to English.
    explicit FAQViewController(std::string nibName = kNibName);

    // Loads the translated file (true, when there is one) or "faqs.txt".
    void loadFAQText(bool localized);
    void showFAQEnglish();
    void showFAQLocalized();

    void viewDidLoad() override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) const { return true; }
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    // The width of the labels of a row.
    int getRowWidth();

    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 1; }
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    const std::shared_ptr<pf::ui::TableView>& faqsView() const { return faqsView_; }
    void setFaqsView(std::shared_ptr<pf::ui::TableView> table) { faqsView_ = std::move(table); }
    const std::vector<FAQObject>& faqsArray() const { return faqsArray_; }
    const std::string& localizedFAQFileName() const { return localizedFAQFileName_; }
    const std::string& languageName() const { return languageName_; }
    pf::ui::TextAlignment faqAlignment() const { return faqAlignment_; }

private:
    // Heights of an entry's question and answer texts within the row width.
    double questionHeight(const FAQObject& entry);
    double answerHeight(const FAQObject& entry);
    void reloadTable();

    std::shared_ptr<pf::ui::TableView> faqsView_;
    std::vector<FAQObject> faqsArray_;
    std::string localizedFAQFileName_;  // "" when the language has none
    std::string languageName_;          // "" when the language has none
    pf::ui::TextAlignment faqAlignment_ = pf::ui::TextAlignment::Left;
};
