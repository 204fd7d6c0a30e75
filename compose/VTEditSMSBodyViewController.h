#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compose/VTChooseMessageTemplateViewControllerDelegate.h"
#include "compose/VTEditSMSBodyViewControllerDelegate.h"
#include "compose/VTSelectATagViewControllerDelegate.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/TextViewDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class Button;
class Label;
class TextView;
}  // namespace pf::ui
class VTSelectATagViewController;

// The one text editor of the application, on a pushed screen with Cancel
// and Done: a message body, or any single text value. Depending on its
// switches it offers "Add A Tag" (a list of tag names; the chosen one goes in
// as "{name}" at the cursor), "Template" (the template chooser; the chosen
// template's content goes in at the cursor) and a counter of the text's
// length in UTF-16 units.
//
// The caller makes it with create(), sets the title (setNavTitle), the text,
// the tags, the switches, the keyboard and the delegate, pushes it and gives
// its view the caller's own frame. The delegate hears Done and Cancel and
// pops the editor. The view comes from the interface file
// "VTEditSMSBodyViewController" (registerComposeNibs).
//
// Thread safety: main thread only.
class VTEditSMSBodyViewController : public VTBaseViewController,
                                    public pf::ui::TextViewDelegate,
                                    public VTSelectATagViewControllerDelegate,
                                    public VTChooseMessageTemplateViewControllerDelegate {
public:
    static constexpr const char* kNibName = "VTEditSMSBodyViewController";
    static constexpr double kButtonWidth = 134;
    static constexpr double kButtonHeight = 36;
    static constexpr double kCounterWidth = 100;
    static constexpr double kCounterHeight = 22;
    // Seconds the tag list takes to slide in or out.
    static constexpr double kSlideSeconds = 0.4;

    // Cancel at the left, Done at the right, no back button.
    static std::shared_ptr<VTEditSMSBodyViewController> create();

    void doneAction();
    void cancelAction();
    void refreshView() override;
    void viewDidLoad() override;
    // Puts `text` in place of the selection (at the cursor when nothing is
    // selected) and the cursor just after it.
    void insertStringtoTextMessage(const std::string& text);
    // Inserts "{tag}" (nothing for an empty tag), then closes the tag list.
    void selectATag(const std::string& tag);
    void templateClicked();
    void textViewDidChange(pf::ui::TextView&) override;
    void showModal(bool animated);
    void hideModal();
    // Shows the tag list when it is hidden, hides it when shown.
    void addTagClicked();
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    void vtSelectATagViewController_selectedTag(VTSelectATagViewController& picker, const std::string& tag) override;
    void vtChooseMessageTemplateViewController_chooseTemplate(
        VTChooseMessageTemplateViewController& chooser, const std::shared_ptr<VTMessageTemplate>& chosen) override;

    // In: the text to edit; out: the edited text once Done was tapped.
    const std::string& messageBody() const { return messageBody_; }
    void setMessageBody(std::string body) { messageBody_ = std::move(body); }
    std::shared_ptr<VTEditSMSBodyViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTEditSMSBodyViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The tag names offered; read when the view loads.
    const std::vector<std::string>& tags() const { return tags_; }
    void setTags(std::vector<std::string> tags) { tags_ = std::move(tags); }
    bool selectATagViewActive() const { return selectATagViewActive_; }
    bool allowAddTag() const { return allowAddTag_; }
    void setAllowAddTag(bool allow) { allowAddTag_ = allow; }
    bool allowCharCount() const { return allowCharCount_; }
    void setAllowCharCount(bool allow) { allowCharCount_ = allow; }
    bool allowTemplate() const { return allowTemplate_; }
    void setAllowTemplate(bool allow) { allowTemplate_ = allow; }
    // The text view's keyboard; given to it when the view loads.
    pf::ui::KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(pf::ui::KeyboardType type) { keyboardType_ = type; }

    // Outlets, connected by the interface file.
    const std::shared_ptr<pf::ui::Button>& addTagButton() const { return addTagButton_; }
    void setAddTagButton(std::shared_ptr<pf::ui::Button> button) { addTagButton_ = std::move(button); }
    const std::shared_ptr<pf::ui::Button>& templateButton() const { return templateButton_; }
    void setTemplateButton(std::shared_ptr<pf::ui::Button> button) { templateButton_ = std::move(button); }
    const std::shared_ptr<pf::ui::TextView>& messageBodyTextView() const { return messageBodyTextView_; }
    void setMessageBodyTextView(std::shared_ptr<pf::ui::TextView> view) { messageBodyTextView_ = std::move(view); }
    const std::shared_ptr<pf::ui::Label>& charCountLabel() const { return charCountLabel_; }
    void setCharCountLabel(std::shared_ptr<pf::ui::Label> label) { charCountLabel_ = std::move(label); }
    const std::shared_ptr<VTSelectATagViewController>& selectATagVC() const { return selectATagVC_; }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit VTEditSMSBodyViewController(Token) : VTBaseViewController(kNibName) {}

private:
    void refreshCharCount();
    // Where the tag list sits when shown.
    pf::ui::Rect tagListFrame();

    bool selectATagViewActive_ = false;
    bool allowAddTag_ = true;
    bool allowCharCount_ = true;
    bool allowTemplate_ = false;
    std::string messageBody_;
    std::weak_ptr<VTEditSMSBodyViewControllerDelegate> delegate_;
    std::vector<std::string> tags_;
    std::shared_ptr<pf::ui::Button> addTagButton_;
    std::shared_ptr<pf::ui::Button> templateButton_;
    std::shared_ptr<pf::ui::TextView> messageBodyTextView_;
    std::shared_ptr<pf::ui::Label> charCountLabel_;
    std::shared_ptr<VTSelectATagViewController> selectATagVC_;
    pf::ui::KeyboardType keyboardType_ = pf::ui::KeyboardType::Default;
};
