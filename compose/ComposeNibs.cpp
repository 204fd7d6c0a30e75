/*
 * Builds the views of the two composing screens in code and registers each builder under its
 * screen's nib name, so that loading that nib runs the builder with the screen as its owner. Each
 * builder makes a root view, adds its subviews and hands each one to the owner through its
 * setters; addTable is shared by both. The owner must already be held by a shared_ptr, because the
 * builders take shared ownership of it through shared_from_this for delegates and button targets.
 */
#include "compose/ComposeNibs.h"

#include "compose/ComposeSupport.h"
#include "compose/VTEditSMSBodyViewController.h"
#include "compose/VTSelectATagViewController.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace {

using pf::ui::Rect;

// A table filling `view`, with `owner` as its data source and delegate.
template <class Owner>
std::shared_ptr<pf::ui::TableView> addTable(Owner& owner, pf::ui::View& view) {
    // The table takes the view's bounds as they are now; the flexible width and height keep it
    // filling the view when the view is resized later.
    auto table = std::make_shared<pf::ui::TableView>(view.bounds(), pf::ui::TableViewStyle::Plain);
    table->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
    // compose::as shares the owner's ownership, so the table's delegate and data source point at
    // the same screen object.
    table->setDataSource(compose::as<pf::ui::TableViewDataSource>(owner));
    table->setDelegate(compose::as<pf::ui::TableViewDelegate>(owner));
    view.addSubview(table);
    return table;
}

std::shared_ptr<pf::ui::View> buildBodyEditor(VTEditSMSBodyViewController& owner) {
    // The editor's root is as large as the screen.
    auto view = std::make_shared<pf::ui::View>(pf::ui::Application::shared().screenBounds());
    owner.setMyTableView(addTable(owner, *view));

    // Inset 5 on each side: x is 5 and the width is the view's width less 10, so a view 320 wide
    // gets a text view 310 wide, from 5 to 315.
    auto text = std::make_shared<pf::ui::TextView>(Rect{5, 5, view->frame().width() - 10, 188});
    text->setFont(pf::ui::Font::system(17));
    text->setDelegate(compose::as<pf::ui::TextViewDelegate>(owner));
    view->addSubview(text);
    owner.setMessageBodyTextView(text);

    // Placed below the text view, which ends at 5 + 188 = 193, so the counter starts at y 200.
    auto counter = std::make_shared<pf::ui::Label>(
        Rect{5, 200, VTEditSMSBodyViewController::kCounterWidth, VTEditSMSBodyViewController::kCounterHeight});
    counter->setTextAlignment(pf::ui::TextAlignment::Center);
    view->addSubview(counter);
    owner.setCharCountLabel(counter);

    // The buttons' target is the owner as its own class, sharing its ownership; a touch-up inside
    // calls the named member on it.
    auto self = std::static_pointer_cast<VTEditSMSBodyViewController>(owner.shared_from_this());
    auto addTag = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::System);
    addTag->addTarget(self, &VTEditSMSBodyViewController::addTagClicked, pf::ui::ControlEvents::TouchUpInside);
    view->addSubview(addTag);
    owner.setAddTagButton(addTag);

    auto templates = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::System);
    templates->addTarget(self, &VTEditSMSBodyViewController::templateClicked, pf::ui::ControlEvents::TouchUpInside);
    view->addSubview(templates);
    owner.setTemplateButton(templates);
    return view;
}

std::shared_ptr<pf::ui::View> buildTagList(VTSelectATagViewController& owner) {
    // The height depends on the device idiom and the width is fixed, so the list has the same
    // width on a phone and a tablet.
    const bool tablet = pf::Device::shared().idiom() == pf::Device::Idiom::Tablet;
    const double height = tablet ? VTSelectATagViewController::kTabletHeight : VTSelectATagViewController::kPhoneHeight;
    auto view = std::make_shared<pf::ui::View>(Rect{0, 0, VTSelectATagViewController::kWidth, height});
    view->setBackgroundColor(pf::ui::Color::clear());
    owner.setMyTableView(addTable(owner, *view));
    return view;
}

}  // namespace

// Each builder is registered with its screen class as the template argument, so the nib loader can
// pass the owner to the builder as that class.
void registerComposeNibs() {
    pf::ui::Nib::registerNib<VTEditSMSBodyViewController>(VTEditSMSBodyViewController::kNibName, buildBodyEditor);
    pf::ui::Nib::registerNib<VTSelectATagViewController>(VTSelectATagViewController::kNibName, buildTagList);
}
