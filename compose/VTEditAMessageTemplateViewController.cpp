/*
 * Edits one template's title and content in a two-section table, where each row pushes a body
 * editor holding that field's text. `setTemplate` and `setIsNewTemplate` must be called before the
 * view loads. `viewDidLoad` then swaps in either a copy or a new empty template, so body editor
 * answers change only that copy. Done writes the copy to the shared store and saves; Cancel drops
 * it. Both leave through `leave`.
 */
#include "compose/VTEditAMessageTemplateViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "compose/VTEditSMSBodyViewController.h"
#include "core/model/VTMessageTemplate.h"
#include "core/model/VTMessageTemplates.h"
#include "core/util/Translate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"

namespace {

constexpr int kTitleSection = 0;
constexpr int kContentSection = 1;

pf::ui::Font valueFont() { return pf::ui::Font::named("Helvetica", 17); }

}  // namespace

std::shared_ptr<VTEditAMessageTemplateViewController> VTEditAMessageTemplateViewController::create() {
    return std::make_shared<VTEditAMessageTemplateViewController>(Token{});
}

void VTEditAMessageTemplateViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // Working on a copy means Cancel leaves the store's object, and the list showing it,
    // untouched.
    if (isNewTemplate_ || !template_)
        template_ = std::make_shared<VTMessageTemplate>("", "", "");
    else
        template_ = template_->copiedTemplate();
    isModified_ = false;
    auto self = std::static_pointer_cast<VTEditAMessageTemplateViewController>(shared_from_this());
    // Hiding the back button means the screen can only be left through Cancel or Done.
    navigationItem().hidesBackButton = true;
    navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Cancel, self, &VTEditAMessageTemplateViewController::cancelAction);
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Done, self, &VTEditAMessageTemplateViewController::doneAction);
}

// --- Done and Cancel ----------------------------------------------------------------

void VTEditAMessageTemplateViewController::doneAction() {
    if (!template_) return leave();
    VTMessageTemplates& store = VTMessageTemplates::shared();
    if (isNewTemplate_)
        store.addTemplateWithSubject(template_->templateSubject, template_->templateContent);
    else
        store.updateTemplate(template_);
    leave(store.save() ? std::string() : tr("The templates could not be saved."));
}

void VTEditAMessageTemplateViewController::cancelAction() { leave(); }

void VTEditAMessageTemplateViewController::leave(const std::string& error) {
    pf::ui::NavigationController* nav = navigationController();
    // Pops only while this screen is on top, so a second tap, or a tap while a body editor is
    // pushed, does nothing.
    if (!nav || nav->topViewController().get() != this) return;
    const auto& stack = nav->viewControllers();
    // The screen beneath is captured before the pop changes the stack, so the error is shown on
    // the screen the user returns to.
    std::shared_ptr<pf::ui::ViewController> beneath = stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;
    nav->popViewController(true);
    if (error.empty()) return;
    // The change is still in the store, which tries again at its next save.
    if (auto screen = std::dynamic_pointer_cast<VTBaseViewController>(beneath)) screen->NotifyWithErrorMessage(error);
}

// --- Table ----------------------------------------------------------------------------

std::string VTEditAMessageTemplateViewController::valueAt(int section) const {
    if (!template_) return {};
    // Section 0 is the title, and any other section reads as content.
    return section == kTitleSection ? template_->templateSubject : template_->templateContent;
}

int VTEditAMessageTemplateViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return 2; }

int VTEditAMessageTemplateViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return 1; }

std::string VTEditAMessageTemplateViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    return section == kTitleSection ? tr("Title") : tr("Content");
}

double VTEditAMessageTemplateViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    if (indexPath.section == kTitleSection) return kTitleRowHeight;
    // The content is measured at the row's width less 30, then held between 48 and 400 points,
    // plus 10. A measured 100 gives 110, empty text gives 58, and 600 gives 410.
    const double width = std::max(0.0, view()->frame().width() - 30);
    const pf::ui::Size size = pf::ui::TextMetrics::boundingSize(valueAt(kContentSection), valueFont(), {width, 400},
                                                                pf::ui::LineBreakMode::WordWrap);
    return std::max(std::min(size.height, 400.0), 48.0) + 10;
}

std::shared_ptr<pf::ui::TableViewCell> VTEditAMessageTemplateViewController::cellForRow(
    pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    static const std::string kIdentifier = "TemplateFieldCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
    cell->textLabel()->setFont(valueFont());
    // Zero lines lets the text wrap to fill the height `heightForRow` gives.
    cell->textLabel()->setNumberOfLines(0);
    cell->textLabel()->setText(valueAt(indexPath.section));
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void VTEditAMessageTemplateViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                           const pf::ui::IndexPath&) {
    cell.setBackgroundColor(pf::ui::Color::white());
}

void VTEditAMessageTemplateViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    // Kept so the done callback knows which field the body editor was holding.
    selectedIndexPath_ = indexPath;
    auto editor = VTEditSMSBodyViewController::create();
    editor->setNavTitle(titleForHeaderInSection(table, indexPath.section));
    editor->setMessageBody(valueAt(indexPath.section));
    editor->setAllowCharCount(false);
    editor->setAllowAddTag(false);
    editor->setDelegate(compose::as<VTEditSMSBodyViewControllerDelegate>(*this));
    if (pf::ui::NavigationController* nav = navigationController()) {
        nav->pushViewController(editor, true);
        editor->view()->setFrame(view()->frame());
    }
}

// --- The body editor's answers ----------------------------------------------------------

void VTEditAMessageTemplateViewController::vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) {
    // The copy is changed only when the text really differs, and only then is it marked modified.
    if (template_ && selectedIndexPath_ && valueAt(selectedIndexPath_->section) != editor.messageBody()) {
        isModified_ = true;
        if (selectedIndexPath_->section == kTitleSection)
            template_->templateSubject = editor.messageBody();
        else
            template_->templateContent = editor.messageBody();
    }
    pf::ui::NavigationController* nav = navigationController();
    // Pops only if that editor is still on top, so a late or repeated answer does not pop this
    // screen.
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

void VTEditAMessageTemplateViewController::vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}
