/*
 * Shows one translation in a two-section table: the current text in an editable text view, and the
 * English key as grey wrapped text. Row heights come from measuring text at a fixed 280-point
 * width. When editing ends, the trimmed text is compared with the trimmed current translation and,
 * if it differs, passed to MyTranslationHelper::updateTranslation. alertShowed_ limits the refusal
 * alert to one per screen.
 */
#include "shell/EditATranslationViewController.h"

#include <algorithm>

#include "core/util/MyTranslationHelper.h"
#include "core/util/Translate.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextView.h"

namespace {

using pf::ui::Font;

std::string trimmed(const std::string& text) { return pf::trim(text, pf::CharacterSet::Whitespace); }

// The height of `text` wrapped at words within 280 points, plus room.
double rowHeightFor(const std::string& text, double fontSize) {
    // Height is capped at 600 points. For example, a measured height of 40 gives 65, which section
    // 0 then raises to kMinTextRowHeight, 80.
    return pf::ui::TextMetrics::boundingSize(text, Font::system(fontSize), {280, 600}).height + 25;
}

}  // namespace

void EditATranslationViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setTitle(tr("Edit Translations"));
    if (auto table = tableView())
        table->setTableFooterView(std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, view()->frame().width(), 300}));
    alertShowed_ = false;
}

void EditATranslationViewController::viewWillDisappear(bool animated) {
    // Leaving ends the editing, which takes the change.
    if (isViewLoaded()) view()->endEditing(true);
    BaseTableViewController::viewWillDisappear(animated);
}

void EditATranslationViewController::willAnimateRotationToInterfaceOrientation(
    pf::ui::InterfaceOrientation orientation, double duration) {
    BaseTableViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (auto table = tableView()) {
        const pf::ui::Rect frame = view()->frame();
        table->setFrame({frame.origin.x, frame.origin.y, frame.width(), frame.height()});
        // Reloading runs cellForRow again, which resizes the text view to the new view width.
        table->reloadData();
    }
}

double EditATranslationViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    if (indexPath.section == 0)
        return std::max(kMinTextRowHeight, rowHeightFor(MyTranslationHelper::shared().localizedStringForKey(key_), 17));
    return rowHeightFor(MyTranslationHelper::shared().localizedStringForKey(key_, "en"), 16);
}

std::shared_ptr<pf::ui::TableViewCell> EditATranslationViewController::cellForRow(pf::ui::TableView& table,
                                                                                  const pf::ui::IndexPath& indexPath) {
    // Separate reuse identifiers keep cells that hold a text view from being reused for the key
    // row.
    const std::string identifier = indexPath.section == 0 ? "TextCell" : "KeyCell";
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
    }
    if (indexPath.section == 1) {
        cell->textLabel()->setText(key_);
        cell->textLabel()->setFont(Font::system(16));
        cell->textLabel()->setTextColor(pf::ui::Color::rgb255(144, 144, 144));
        cell->textLabel()->setNumberOfLines(0);
        return cell;
    }
    // The text view is found by its tag on a reused cell. It is created, filled and given the
    // keyboard only once per cell, and its frame is updated on every call.
    auto textView = std::dynamic_pointer_cast<pf::ui::TextView>(cell->contentView()->viewWithTag(kTextViewTag));
    const double height = heightForRow(table, indexPath);
    if (!textView) {
        textView = std::make_shared<pf::ui::TextView>(pf::ui::Rect{10, 10, view()->frame().width() - 20, height});
        textView->setTag(kTextViewTag);
        auto self = std::static_pointer_cast<EditATranslationViewController>(shared_from_this());
        textView->setDelegate(std::shared_ptr<pf::ui::TextViewDelegate>(
            self, static_cast<pf::ui::TextViewDelegate*>(self.get())));
        textView->inputTraits().keyboardType = pf::ui::KeyboardType::Default;
        textView->setFont(Font::system(17));
        textView->setText(MyTranslationHelper::shared().localizedStringForKey(key_));
        cell->contentView()->addSubview(textView);
        textView->becomeFirstResponder();
    }
    textView->setFrame({10, 10, view()->frame().width() - 20, height});
    return cell;
}

// Unchanged text returns without saving. A refused update shows the alert only if it has not been
// shown on this screen yet.
void EditATranslationViewController::textViewDidEndEditing(pf::ui::TextView& textView) {
    const std::string text = trimmed(textView.text());
    if (text == trimmed(MyTranslationHelper::shared().localizedStringForKey(key_))) return;
    if (MyTranslationHelper::shared().updateTranslation(text, key_) || alertShowed_) return;
    showAlert(tr("Error"), tr("Missing argument(%d or %@). Your change has been discarded."));
    alertShowed_ = true;
}
