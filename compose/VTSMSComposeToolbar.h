#pragma once

#include <memory>

namespace pf::ui {
class TableView;
class Toolbar;
class View;
}  // namespace pf::ui

// The toolbar under the table of the message screens (the spreadsheet's and
// the contacts'): its look, and where it and the table lie.
//
// Thread safety: main thread only, as the views.
class VTSMSComposeToolbar {
public:
    static constexpr double kHeight = 44;
    static constexpr double kLandscapeHeight = 32;

    VTSMSComposeToolbar() = delete;

    // An opaque toolbar in the look of the system's version.
    static std::shared_ptr<pf::ui::Toolbar> make();

    // The toolbar sits above `bottomInset` at the bottom of `view`, as high as
    // the status bar's orientation wants; the table fills what is above it.
    // Either may be absent.
    static void layOut(const pf::ui::View& view, double bottomInset, pf::ui::Toolbar* toolbar,
                       pf::ui::TableView* table);
};
