/*
 * Loads FAQ text files from the bundle, parses them into question and answer entries, and shows
 * them in a table where tapping a row shows or hides its answer. The constructor picks a
 * translated file for the current language if the bundle has one, then loads it. loadFAQText reads
 * either that file or the English one, sets the alignment and replaces faqsArray_. A right bar
 * button exists only when a translation exists, and it switches between the two files by rebinding
 * its own action on each press. Row heights and label frames are computed from the same text
 * measurements, against a width derived from the view.
 */
#include "shell/FAQViewController.h"

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/AppGlobals.h"

using pf::ui::Font;
using pf::ui::Rect;

namespace {

// The tags let a reused cell find its two labels. The height limits cap text measurement.
constexpr int kQuestionTag = 1;
constexpr int kAnswerTag = 2;
constexpr double kMaxQuestionHeight = 200;
constexpr double kMaxAnswerHeight = 600;

struct LanguageFile {
    const char* language;
    const char* fileName;
    const char* languageName;
};

// First match wins.
constexpr LanguageFile kLanguageFiles[] = {
    {"zh-Hans", "faqs-zh-Hans.txt", "简体中文"},
    {"zh-Hant", "faqs-zh-Hant.txt", "繁體中文"},
    {"ja", "faqs-ja.txt", "日本語"},
    {"de", "faqs-de.txt", "Deutsch"},
    {"fr", "faqs-fr.txt", "Français"},
    {"it", "faqs-it.txt", "Italiano"},
    {"es", "faqs-es.txt", "Español"},
    {"pt", "faqs-br.txt", "Português"},
    {"pt-PT", "faqs-br.txt", "Português"},
    {"ru", "faqs-ru.txt", "Русска"},
    {"tr", "faqs-tr.txt", "Türkçe"},
    {"pl", "faqs-pl.txt", "Polski"},
    {"ar", "faqs-ar.txt", " العربية "},
};

// Only spaces and tabs are trimmed, and an all-blank line becomes empty, which the parser treats
// as a separator. For example, "  Q?\t" becomes "Q?".
std::string trimBlanksAndTabs(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = line.find_last_not_of(" \t");
    return std::string(line.substr(first, last - first + 1));
}

// Cut at every CR and every LF, so "a\r\nb" has an empty line between a and b
// and a final line end leaves one last empty line.
std::vector<std::string> faqLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last break is always added, so empty text still yields one empty line.
    lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace

// Language codes match case-insensitively. The result carries the file name and the button label,
// or is empty for an unlisted language.
std::optional<FAQViewController::Translation> FAQViewController::translationForLanguage(const std::string& language) {
    for (const LanguageFile& f : kLanguageFiles)
        if (pf::equalsIgnoringCase(language, f.language)) return Translation{f.fileName, f.languageName};
    return std::nullopt;
}

std::vector<FAQObject> FAQViewController::parseFAQText(const std::string& text) {
    std::vector<FAQObject> entries;
    std::optional<FAQObject> open;
    std::vector<std::string> answer;
    // The first non-empty line after a separator becomes the question, and the following lines
    // form the answer. For example, "Q\nA1\nA2\n\n" gives one entry whose answer is "A1\nA2".
    // Repeated blank lines add nothing, and a question with no lines under it gets an empty
    // answer.
    for (const std::string& raw : faqLines(text)) {
        pf::log(pf::LogLevel::Debug, raw);
        const std::string line = trimBlanksAndTabs(raw);
        if (line.empty()) {
            if (open) {
                open->answer = pf::join(answer, "\n");
                entries.push_back(std::move(*open));
                open.reset();
                answer.clear();
            }
        } else if (!open) {
            open = FAQObject{line, "", 0};
        } else {
            answer.push_back(line);
        }
    }
    // An entry still open here had no line end after it: it is not shown.
    return entries;
}

FAQViewController::FAQViewController(std::string nibName) : ViewController(std::move(nibName)) {
    // Only a translation the bundle carries is offered; any other language
    // reads the English file without a switch.
    if (auto translation = translationForLanguage(CommonUtilObject::currentLanguage()))
        if (pf::Bundle::main().pathForResource(translation->fileName, "")) {
            // Both fields are set only when the language is listed and the file is in the bundle.
            // viewDidLoad tests languageName_ to decide whether to add the switch.
            localizedFAQFileName_ = translation->fileName;
            languageName_ = translation->languageName;
        }
    loadFAQText(true);
}

void FAQViewController::loadFAQText(bool localized) {
    // The translated file is used only when it was asked for and one was chosen. Right alignment
    // applies only to the Arabic file shown translated.
    const bool translated = localized && !localizedFAQFileName_.empty();
    const std::string fileName = translated ? localizedFAQFileName_ : kEnglishFileName;
    faqAlignment_ = translated && pf::equalsIgnoringCase(fileName, "faqs-ar.txt") ? pf::ui::TextAlignment::Right
                                                                                  : pf::ui::TextAlignment::Left;
    std::string text;
    if (auto path = pf::Bundle::main().pathForResource(fileName, ""))
        if (auto bytes = pf::FileManager::readFile(*path)) text = std::move(*bytes);
    // A missing or empty file logs a warning and leaves faqsArray_ empty, because parsing "" gives
    // one blank line and no entries.
    if (text.empty()) pf::log(pf::LogLevel::Warning, "the FAQ file " + fileName + " is missing or empty");
    faqsArray_ = parseFAQText(text);
}

// After this runs, the button is labelled with the translation's name and leads back to
// showFAQLocalized.
void FAQViewController::showFAQEnglish() {
    if (auto button = navigationItem().rightBarButtonItem) {
        button->setTitle(languageName_);
        auto self = std::static_pointer_cast<FAQViewController>(shared_from_this());
        button->setAction(pf::ui::TargetAction<pf::ui::BarButtonItem>(self, &FAQViewController::showFAQLocalized));
    }
    loadFAQText(false);
    reloadTable();
}

void FAQViewController::showFAQLocalized() {
    if (auto button = navigationItem().rightBarButtonItem) {
        button->setTitle(tr("English"));
        auto self = std::static_pointer_cast<FAQViewController>(shared_from_this());
        button->setAction(pf::ui::TargetAction<pf::ui::BarButtonItem>(self, &FAQViewController::showFAQEnglish));
    }
    loadFAQText(true);
    reloadTable();
}

// Does nothing until faqsView_ is set.
void FAQViewController::reloadTable() {
    if (faqsView_) faqsView_->reloadData();
}

void FAQViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(tr("FAQ"));
    // The switch needs the screen as its target, which exists only once the
    // screen is made; the view loads before it is ever seen.
    if (!languageName_.empty() && !navigationItem().rightBarButtonItem) {
        auto self = std::static_pointer_cast<FAQViewController>(shared_from_this());
        navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
            tr("English"), pf::ui::BarButtonItemStyle::Bordered, self, &FAQViewController::showFAQEnglish);
    }
    view()->setBackgroundColor(AppGlobals::backgroundColor());
    // The background view is removed on OS 6 and later, and a 0.01-high header is set on OS 7 and
    // later.
    if (faqsView_) {
        faqsView_->setBackgroundColor(pf::ui::Color::clear());
        if (!CommonUtilObject::belowOS6()) faqsView_->setBackgroundView(nullptr);
        if (!CommonUtilObject::belowOS7())
            faqsView_->setTableHeaderView(
                std::make_shared<pf::ui::View>(Rect{0, 0, faqsView_->bounds().width(), 0.01}));
    }
}

void FAQViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                  double duration) {
    ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    reloadTable();
}

int FAQViewController::getRowWidth() {
    // For example, a 320-wide phone view gives a row width of 295. The value is truncated to an
    // int.
    const double less = pf::Device::shared().idiom() == pf::Device::Idiom::Tablet ? 95 : 25;
    return static_cast<int>(view()->frame().width() - less);
}

double FAQViewController::questionHeight(const FAQObject& entry) {
    // The "00. " prefix reserves room for the two-digit number that cellForRow puts before the
    // question.
    return pf::ui::TextMetrics::boundingSize("00. " + entry.question, Font::system(16),
                                             {double(getRowWidth()), kMaxQuestionHeight})
        .height;
}

double FAQViewController::answerHeight(const FAQObject& entry) {
    return pf::ui::TextMetrics::boundingSize(entry.answer, Font::system(15), {double(getRowWidth()), kMaxAnswerHeight})
        .height;
}

int FAQViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return int(faqsArray_.size()); }

double FAQViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    // An out-of-range row gets height 0. For example, with a question height of 20 and an answer
    // height of 60, the row is 35 high when hidden and 130 when shown, leaving 10 points below the
    // answer label.
    if (indexPath.row < 0 || indexPath.row >= int(faqsArray_.size())) return 0;
    const FAQObject& entry = faqsArray_[indexPath.row];
    const double q = questionHeight(entry);
    if (entry.flag == 0) {
        pf::log(pf::LogLevel::Debug, pf::format("%@ height=%.2lf", entry.question, q));
        return q + 15;
    }
    return q + 15 + answerHeight(entry) + 35;
}

std::shared_ptr<pf::ui::TableViewCell> FAQViewController::cellForRow(pf::ui::TableView& table,
                                                                     const pf::ui::IndexPath& indexPath) {
    // Both labels are made once per cell and found by tag later. The question is limited to 10
    // lines and the answer to 40.
    static const std::string kIdentifier = "FAQsViewIdentifier";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
        auto question = std::make_shared<pf::ui::Label>(Rect{});
        question->setTag(kQuestionTag);
        question->setFont(Font::system(16));
        question->setNumberOfLines(10);
        question->setBackgroundColor(pf::ui::Color::clear());
        cell->contentView()->addSubview(question);
        auto answer = std::make_shared<pf::ui::Label>(Rect{});
        answer->setTag(kAnswerTag);
        answer->setFont(Font::system(15));
        answer->setLineBreakMode(pf::ui::LineBreakMode::WordWrap);
        answer->setNumberOfLines(40);
        answer->setBackgroundColor(pf::ui::Color::rgb255(234, 234, 234));
        cell->contentView()->addSubview(answer);
    }
    // An out-of-range row returns the cell with its labels untouched.
    if (indexPath.row < 0 || indexPath.row >= int(faqsArray_.size())) return cell;
    const FAQObject& entry = faqsArray_[indexPath.row];
    const double width = getRowWidth();
    const double q = questionHeight(entry);
    if (auto question = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(kQuestionTag))) {
        question->setFrame(Rect{2, 7, width, q + 5});
        // Numbering starts at 1, taken from the row index.
        question->setText(pf::format("%d. %@", indexPath.row + 1, entry.question));
        question->setTextAlignment(faqAlignment_);
    }
    if (auto answer = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(kAnswerTag))) {
        answer->setTextAlignment(faqAlignment_);
        // A hidden answer label keeps its old text and frame until the entry is shown again.
        if (entry.flag != 0) {
            answer->setFrame(Rect{2, q + 15, width, answerHeight(entry) + 25});
            answer->setText(entry.answer);
            answer->setHidden(false);
        } else {
            answer->setHidden(true);
        }
    }
    return cell;
}

void FAQViewController::didSelectRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= int(faqsArray_.size())) return;
    FAQObject& entry = faqsArray_[indexPath.row];
    // The flag flips between 0 and 1, and the whole table reloads so heights are measured again.
    entry.flag = entry.flag == 0 ? 1 : 0;
    reloadTable();
}
