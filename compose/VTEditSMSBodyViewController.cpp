/*
 * A text editor screen whose Cancel and Done only report to the delegate, which then pops it.
 * viewDidLoad copies messageBody_, the tags and the keyboard type into the loaded views and builds
 * the tag list. refreshView lays out the text view and, under it, one row of buttons and the
 * counter. The tag list is a separate controller whose view slides in from the left over this
 * screen and out to the right. insertStringtoTextMessage is the single path by which a tag or a
 * template's content reaches the text.
 */
#include "compose/VTEditSMSBodyViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "compose/VTChooseMessageTemplateViewController.h"
#include "compose/VTSelectATagViewController.h"
#include "core/model/VTMessageTemplate.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextView.h"

using pf::ui::Rect;

std::shared_ptr<VTEditSMSBodyViewController> VTEditSMSBodyViewController::create() {
    // Each button is made with the editor's shared pointer as its target, so create() is the only
    // way to get a working bar.
    auto editor = std::make_shared<VTEditSMSBodyViewController>(Token{});
    editor->navigationItem().hidesBackButton = true;
    editor->navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Cancel, editor, &VTEditSMSBodyViewController::cancelAction);
    editor->navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Done, editor, &VTEditSMSBodyViewController::doneAction);
    return editor;
}

// --- Done and Cancel ------------------------------------------------------------

void VTEditSMSBodyViewController::doneAction() {
    // The edited text is copied out before the delegate hears Done, because the delegate reads
    // messageBody(). Cancel skips this copy, so messageBody() keeps the text the editor was given.
    if (messageBodyTextView_) messageBody_ = messageBodyTextView_->text();
    if (auto d = delegate_.lock()) d->vtEditSMSBodyViewControllerDone(*this);
}

void VTEditSMSBodyViewController::cancelAction() {
    if (auto d = delegate_.lock()) d->vtEditSMSBodyViewControllerCancel(*this);
}

// --- Life cycle -------------------------------------------------------------------

void VTEditSMSBodyViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    if (myTableView()) myTableView()->setHidden(true);
    if (addTagButton_) addTagButton_->setTitle(tr("Add A Tag"));
    if (templateButton_) templateButton_->setTitle(tr("Template"));
    if (charCountLabel_) charCountLabel_->setText("0");
    if (messageBodyTextView_) {
        // The counter starts at "0" from the line above and is corrected here to the length of the
        // given text.
        messageBodyTextView_->setText(messageBody_);
        refreshCharCount();
        messageBodyTextView_->becomeFirstResponder();
    }
    // The tag list is built once per view load; tags_ is read only here, so setTags on the editor
    // after loading does not reach the list.
    selectATagVC_ = std::make_shared<VTSelectATagViewController>(VTSelectATagViewController::kNibName);
    selectATagVC_->setDelegate(compose::as<VTSelectATagViewControllerDelegate>(*this));
    selectATagVC_->view();  // loads the list, so it has its table for the tags
    selectATagVC_->setTags(tags_);
    selectATagViewActive_ = false;
    if (messageBodyTextView_) messageBodyTextView_->inputTraits().keyboardType = keyboardType_;
    refreshView();
}

void VTEditSMSBodyViewController::refreshView() {
    VTBaseViewController::refreshView();
    if (!isViewLoaded() || !messageBodyTextView_) return;
    if (charCountLabel_) charCountLabel_->setHidden(!allowCharCount_);
    if (addTagButton_) addTagButton_->setHidden(!allowAddTag_);
    if (templateButton_) templateButton_->setHidden(!allowTemplate_);

    const double width = view()->frame().width();
    const Rect screen = pf::ui::Application::shared().screenBounds();
    const bool landscape = pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation());
    // Worked example: a 480-point-high screen in portrait gives 100; with all three switches off,
    // 40 more gives 140.
    double height = screen.height() >= 560 ? 188 : (landscape ? 60 : 100);
    if (!allowAddTag_ && !allowCharCount_ && !allowTemplate_) height += 40;
    messageBodyTextView_->setFrame({5, 5, width - 10, height});

    // With a 140-point text view, the row starts at 150 and the counter's top is 150 + (36 - 22) /
    // 2 = 157, which centres it on the buttons.
    const double rowTop = 5 + height + 5;
    const double counterTop = rowTop + (kButtonHeight - kCounterHeight) / 2;
    // With templates the row reads Add A Tag, counter, Template. Without templates the counter
    // moves to the left and Add A Tag to the right.
    if (allowTemplate_) {
        if (addTagButton_) addTagButton_->setFrame({5, rowTop, kButtonWidth, kButtonHeight});
        if (charCountLabel_) charCountLabel_->setFrame({(width - kCounterWidth) / 2, counterTop, kCounterWidth, kCounterHeight});
        if (templateButton_) templateButton_->setFrame({width - 5 - kButtonWidth, rowTop, kButtonWidth, kButtonHeight});
    } else {
        if (charCountLabel_) charCountLabel_->setFrame({5, counterTop, kCounterWidth, kCounterHeight});
        if (addTagButton_) addTagButton_->setFrame({width - 5 - kButtonWidth, rowTop, kButtonWidth, kButtonHeight});
    }
}

void VTEditSMSBodyViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                           double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // The list is already a subview while it is active, so the call without animation only moves
    // it to the frame computed for the new size.
    if (selectATagViewActive_) showModal(false);
}

// --- Editing ------------------------------------------------------------------------

void VTEditSMSBodyViewController::textViewDidChange(pf::ui::TextView&) { refreshCharCount(); }

void VTEditSMSBodyViewController::refreshCharCount() {
    if (!charCountLabel_ || !messageBodyTextView_) return;
    charCountLabel_->setText(pf::format("%d", static_cast<long>(pf::ui::utf16Length(messageBodyTextView_->text()))));
}

void VTEditSMSBodyViewController::insertStringtoTextMessage(const std::string& text) {
    if (!messageBodyTextView_) return;
    pf::ui::TextView& textView = *messageBodyTextView_;
    textView.setScrollEnabled(false);
    // The selection is clamped to the text's UTF-16 length first, so a stale range cannot reach
    // past the end of the text.
    const pf::ui::TextRange selected = pf::ui::clampRange(textView.selectedRange(), pf::ui::utf16Length(textView.text()));
    textView.setText(pf::ui::replaceRange(textView.text(), selected, text));
    textView.setScrollEnabled(true);
    // The cursor goes after the inserted text. For "Hi there" with {3,5} selected and "{Name}"
    // inserted, the text becomes "Hi {Name}" and the cursor sits at 3 + 6 = 9.
    textView.setSelectedRange({selected.location + pf::ui::utf16Length(text), 0});
    textView.becomeFirstResponder();
    refreshCharCount();
}

// --- Tags -----------------------------------------------------------------------------

void VTEditSMSBodyViewController::vtSelectATagViewController_selectedTag(VTSelectATagViewController&,
                                                                         const std::string& tag) {
    selectATag(tag);
}

void VTEditSMSBodyViewController::selectATag(const std::string& tag) {
    if (!tag.empty()) insertStringtoTextMessage(pf::format("{%@}", tag));
    // addTagClicked toggles, and the list is shown when a tag comes from it, so this closes the
    // list. An empty tag closes it without inserting anything.
    addTagClicked();
}

void VTEditSMSBodyViewController::addTagClicked() {
    if (selectATagViewActive_) {
        selectATagViewActive_ = false;
        hideModal();
    } else {
        selectATagViewActive_ = true;
        showModal(true);
    }
}

Rect VTEditSMSBodyViewController::tagListFrame() {
    const Rect list = selectATagVC_->view()->frame();
    // The list is placed above the Add A Tag button by the list's height plus the button's height
    // and 5. With the button at y 203, a 200-point list and a 36-point button, this gives -38,
    // which the max below lifts to 5.
    const double top = addTagButton_ ? addTagButton_->frame().y() - list.height() - addTagButton_->frame().height() - 5 : 5;
    return {(view()->frame().width() - list.width()) / 2, std::max(top, 5.0), list.width(), list.height()};
}

void VTEditSMSBodyViewController::showModal(bool animated) {
    if (!selectATagVC_) return;
    std::shared_ptr<pf::ui::View> list = selectATagVC_->view();
    const Rect target = tagListFrame();
    if (!animated) {
        list->setFrame(target);
        return;
    }
    // The list starts one and a half widths to the left of the screen and slides in at the target
    // height. addSubview comes before the animation so the slide can be seen.
    list->setFrame({-1.5 * view()->frame().width(), target.y(), target.width(), target.height()});
    view()->addSubview(list);  // on top of the other subviews
    pf::ui::View::animate(kSlideSeconds, [list, target] { list->setFrame(target); });
}

void VTEditSMSBodyViewController::hideModal() {
    if (!selectATagVC_) return;
    std::shared_ptr<pf::ui::View> list = selectATagVC_->view();
    // The list leaves towards the right, one and a half screen widths away. It stays a subview
    // until the animation ends.
    const double x = 1.5 * pf::ui::Application::shared().screenBounds().width();
    std::weak_ptr<pf::ui::ViewController> weakSelf = weak_from_this();
    pf::ui::View::animate(
        kSlideSeconds, [list, x] { list->setFrame({x, list->frame().y(), list->frame().width(), list->frame().height()}); },
        [weakSelf, list](bool) {
            // Shown again meanwhile: the list stays.
            auto self = std::static_pointer_cast<VTEditSMSBodyViewController>(weakSelf.lock());
            // If the editor is already gone when the slide ends, self is empty and the list is
            // removed anyway.
            if (self && self->selectATagViewActive_) return;
            list->removeFromSuperview();
        });
}

// --- Templates ------------------------------------------------------------------------

void VTEditSMSBodyViewController::templateClicked() {
    auto chooser = VTChooseMessageTemplateViewController::create();
    chooser->setNavTitle(tr("Choose Template"));
    chooser->setDelegate(compose::as<VTChooseMessageTemplateViewControllerDelegate>(*this));
    // Without a navigation controller the chooser is created but never shown.
    if (pf::ui::NavigationController* nav = navigationController()) {
        nav->pushViewController(chooser, true);
        // The chooser's view gets this editor's frame, just as the caller gives the editor its
        // own.
        chooser->view()->setFrame(view()->frame());
    }
}

void VTEditSMSBodyViewController::vtChooseMessageTemplateViewController_chooseTemplate(
    VTChooseMessageTemplateViewController& chooser, const std::shared_ptr<VTMessageTemplate>& chosen) {
    if (chosen) insertStringtoTextMessage(chosen->templateContent);
    pf::ui::NavigationController* nav = navigationController();
    // The pop happens only while the chooser is on top, so a chooser that is no longer shown does
    // not pop some other screen.
    if (nav && nav->topViewController().get() == &chooser) nav->popViewController(true);
}
