/*
 * Builds a compose screen: loadView makes a header box, a body text view and an attachment box,
 * rebuildLines fills each box with one label per line, and viewWillLayoutSubviews stacks them
 * below the top layout guide. Before the view loads, the body is kept in body_ and line changes
 * are only stored; loadView then builds them. Once loaded, the text view holds the body.
 */
#include "platform/messageui/ComposeForm.h"

#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"

namespace pf::messageui {

using namespace pf::ui;

namespace {
constexpr double kLineHeight = 30;
constexpr double kBodyHeight = 200;
}  // namespace

void ComposeForm::setHeaderLines(std::vector<std::string> lines) {
    headerLines_ = std::move(lines);
    rebuildLines();
}

void ComposeForm::setAttachmentLines(std::vector<std::string> lines) {
    attachmentLines_ = std::move(lines);
    rebuildLines();
}

std::string ComposeForm::body() const { return bodyView_ ? bodyView_->text() : body_; }

void ComposeForm::setBody(const std::string& body) {
    body_ = body;
    if (bodyView_) bodyView_->setText(body);
}

void ComposeForm::loadView() {
    auto view = std::make_shared<View>(Application::shared().screenBounds());
    view->setBackgroundColor(Color::white());
    headerBox_ = std::make_shared<View>();
    view->addSubview(headerBox_);
    bodyView_ = std::make_shared<TextView>();
    bodyView_->setText(body_);
    bodyView_->setFont(Font::system(17));
    view->addSubview(bodyView_);
    attachmentBox_ = std::make_shared<View>();
    view->addSubview(attachmentBox_);
    setView(view);
    rebuildLines();
}

void ComposeForm::viewDidAppear(bool) {
    if (bodyView_) bodyView_->becomeFirstResponder();
}

void ComposeForm::rebuildLines() {
    if (!isViewLoaded()) return;
    // Drops the box's old labels and stacks one label per line, kLineHeight apart; widths stay
    // zero until layout sets them.
    auto fill = [](View& box, const std::vector<std::string>& lines) {
        auto old = box.subviews();
        for (auto& l : old) l->removeFromSuperview();
        double y = 0;
        for (const std::string& line : lines) {
            auto label = std::make_shared<Label>(Rect{15, y, 0, kLineHeight});
            label->setText(line);
            label->setFont(Font::system(15));
            box.addSubview(label);
            y += kLineHeight;
        }
    };
    fill(*headerBox_, headerLines_);
    fill(*attachmentBox_, attachmentLines_);
    view()->setNeedsLayout();
}

void ComposeForm::viewWillLayoutSubviews() {
    double width = view()->bounds().width();
    double y = topLayoutGuideLength();
    auto place = [&](View& box) {
        // Each box is as tall as its labels: three header lines make it 90 points, and the body
        // starts 90 points lower.
        double height = kLineHeight * static_cast<double>(box.subviews().size());
        box.setFrame({0, y, width, height});
        for (auto& l : box.subviews()) l->setFrame({15, l->frame().y(), width - 30, kLineHeight});
        y += height;
    };
    place(*headerBox_);
    bodyView_->setFrame({10, y, width - 20, kBodyHeight});
    y += kBodyHeight;
    place(*attachmentBox_);
}

void ComposeForm::installButtons(std::weak_ptr<pf::ui::Composer> composer) {
    using pf::ui::BarButtonItem;
    // The buttons hold the composer weakly, so a tap after it is gone does nothing; Send calls
    // userSend and Cancel calls userCancel.
    auto act = [this, composer](bool send) {
        return pf::ui::TargetAction<BarButtonItem>(weak_from_this(), [composer, send](BarButtonItem&) {
            if (auto c = composer.lock()) send ? c->userSend() : c->userCancel();
        });
    };
    navigationItem().leftBarButtonItem = BarButtonItem::create(pf::ui::BarButtonSystemItem::Cancel, act(false));
    navigationItem().rightBarButtonItem =
        BarButtonItem::create("Send", pf::ui::BarButtonItemStyle::Done, act(true));
}

// For example report.pdf, application/pdf and 1024 give "Attachment: report.pdf (application/pdf,
// 1024 bytes)".
std::string ComposeForm::attachmentLine(const std::string& fileName, const std::string& type, std::size_t bytes) {
    return "Attachment: " + fileName + " (" + type + ", " + std::to_string(bytes) + " bytes)";
}

}  // namespace pf::messageui
