#include "shell/ShellNibs.h"

#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TableView.h"
#include "shell/FAQViewController.h"

void registerShellNibs() {
    pf::ui::Nib::registerNib<FAQViewController>(FAQViewController::kNibName, [](FAQViewController& owner) {
        auto view = std::make_shared<pf::ui::View>(pf::ui::Application::shared().screenBounds());
        auto table = std::make_shared<pf::ui::TableView>(view->bounds(), pf::ui::TableViewStyle::Plain);
        table->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
        std::shared_ptr<pf::ui::ViewController> self = owner.shared_from_this();
        table->setDataSource(
            std::shared_ptr<pf::ui::TableViewDataSource>(self, static_cast<pf::ui::TableViewDataSource*>(&owner)));
        table->setDelegate(
            std::shared_ptr<pf::ui::TableViewDelegate>(self, static_cast<pf::ui::TableViewDelegate*>(&owner)));
        view->addSubview(table);
        owner.setFaqsView(table);
        return view;
    });
}
