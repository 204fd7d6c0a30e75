#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace pf::ui {
class Label;
}

// Stands in for a screen whose part of the program is not built yet (the
// Files and Contacts tabs, the templates and the service accounts): it has
// the title the real screen would have and says, in the user's language,
// that this part is not available yet.
//
// Thread safety: main thread only.
class UnavailableViewController : public pf::ui::ViewController {
public:
    // `title` is shown as it is given (already translated).
    explicit UnavailableViewController(const std::string& title);

    void viewDidLoad() override;

    // The notice; null before the view loads.
    const std::shared_ptr<pf::ui::Label>& noticeLabel() const { return noticeLabel_; }

private:
    std::shared_ptr<pf::ui::Label> noticeLabel_;
};
