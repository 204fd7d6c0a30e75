#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Log.h"

namespace pf::ui {

class View;
class ViewController;

// Interface files: a name ("VTBaseViewController") registered with a C++
// builder that makes the screen's view with its subviews and connects the
// owning controller's outlets by calling its setters. A controller made
// with that nib name gets its view from the builder when the view loads.
//
//   Nib::registerNib<VTBaseViewController>("VTBaseViewController", [](VTBaseViewController& owner) {
//       auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 375, 667});
//       auto table = std::make_shared<TableView>(view->bounds());
//       view->addSubview(table);
//       owner.setMyTableView(table);
//       return view;
//   });
//
// Each module registers its nibs from a function the program calls at start
// (static registrars in a library would be dropped by the linker).
//
// Thread safety: main thread only.
class Nib {
public:
    using Builder = std::function<std::shared_ptr<View>(ViewController& owner)>;

    // Registers (or replaces) the builder of `name`.
    static void registerNib(const std::string& name, Builder builder);

    // A builder for owners of class Owner. When the owner is of another
    // class, the nib cannot connect its outlets: it makes nothing and logs
    // an error.
    template <class Owner>
    static void registerNib(const std::string& name, std::function<std::shared_ptr<View>(Owner&)> build) {
        registerNib(name, Builder([name, build = std::move(build)](ViewController& owner) -> std::shared_ptr<View> {
                        auto* typed = dynamic_cast<Owner*>(&owner);
                        if (!typed) {
                            pf::log(pf::LogLevel::Error, "nib \"" + name + "\" cannot connect the outlets of its owner");
                            return nullptr;
                        }
                        return build(*typed);
                    }));
    }

    static bool isRegistered(const std::string& name);
    static void unregisterNib(const std::string& name);

    // The view the builder of `name` makes for `owner`; null when the name is
    // not registered or the builder made nothing.
    static std::shared_ptr<View> instantiate(const std::string& name, ViewController& owner);
};

}  // namespace pf::ui
