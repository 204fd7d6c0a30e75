#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Composer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace pf::messageui {

// The page a composer shows: the addressing lines ("To: ..."), the body the
// user may still edit (it takes the keyboard when the page appears) and a
// line per attachment.
//
// Thread safety: main thread only.
class ComposeForm : public pf::ui::ViewController {
public:
    ComposeForm() = default;

    void setHeaderLines(std::vector<std::string> lines);
    void setAttachmentLines(std::vector<std::string> lines);
    // The body as the user sees it (what was set, with the user's edits).
    std::string body() const;
    void setBody(const std::string& body);
    // Puts Cancel and Send in the page's navigation bar, acting on
    // `composer` (held weakly: the composer owns this page).
    void installButtons(std::weak_ptr<pf::ui::Composer> composer);
    // One line per attachment: "Attachment: name (type, n bytes)".
    static std::string attachmentLine(const std::string& fileName, const std::string& type, std::size_t bytes);
    // Null until the page has loaded.
    const std::shared_ptr<pf::ui::TextView>& bodyView() const { return bodyView_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    void rebuildLines();

    std::vector<std::string> headerLines_;
    std::vector<std::string> attachmentLines_;
    std::string body_;  // until the page has loaded
    // Above and below the body: they hold one label per line.
    std::shared_ptr<pf::ui::View> headerBox_;
    std::shared_ptr<pf::ui::View> attachmentBox_;
    std::shared_ptr<pf::ui::TextView> bodyView_;
};

}  // namespace pf::messageui
