#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace pf::ui {

class AlertPanel;
class BarButtonItem;
class TableView;
class View;
class ViewController;

// The screen as text, for a person at a terminal, a script's expectations
// and tests: what the user would see on the key window and on the windows
// in front of it (overlays), then the alert or action sheet on top, if any.
//
// The views are read in screen order (back to front within a window) and
// only those shown count: not hidden, not transparent, not wholly outside
// the window, and not the screen that is going away while another takes its
// place (one screen at a time). Container screens add their bars: the
// navigation bar as "Navigation: [< Back] Title [Right]", the tab bar as
// "Tabs: Files *Contacts* Settings" (the selected tab between stars), a
// toolbar as "Toolbar: [Item] ...". Other views read as:
//   label           its text
//   button          [Title]; one that shows only a picture by its
//                   accessibility label, else by its image name; its
//                   accessibility value after a colon ([Tick: on]);
//                   "(disabled)" when off
//   switch          [switch on] / [switch off]
//   text field      Field "label": "text", "(keyboard)" while it has it; the
//                   label is the placeholder, else the row or section it is
//                   in, else the text before it; a secure field shows dots; a
//                   search bar's field without a placeholder reads Field "Search"
//   text view       Text: "text"
//   progress        Progress [#####---------------] 25% (a bar, a pie: any
//                   ProgressIndicating view)
//   spinning wheel  (busy)
//   table           "Table" or "Table (grouped)", then per section
//                   "-- header --", rows "[section.row] text | detail ...",
//                   "(footer)" (blank headers and footers are left out); a
//                   row's markers: ">" disclosure, "(i)" detail button, "✓"
//                   check mark, "*" in front when selected, "(delete)" while
//                   editing offers it; controls inside a row follow on its
//                   line; rows out of view are counted ("(12 more rows below)").
// An alert reads "Alert: Title" (or "Alert" without a title), its message,
// fields and buttons; an action sheet "Action sheet: ...".
//
// The text is safe to print on a terminal whatever names it shows: control
// characters (but line feed and tab) and bidirectional embeddings,
// overrides and isolates read as "<U+202E>", bytes that are no UTF-8 as
// "<0x9B>". elements() keeps the texts as they are.
//
// elements() gives the same as data, for drivers that act on what the
// user sees.
//
// Thread safety: main thread only.
class ScreenDescriber {
public:
    struct Element {
        enum class Kind {
            Heading,      // "Navigation:", "Tabs:", "Table", "Overlay", "Alert: ..."
            Text,         // a label
            Button,       // a button view
            BarItem,      // a bar button item (navigation bar or toolbar)
            BackButton,   // the navigation bar's back button
            Field,        // a text field
            TextArea,     // a text view
            Switch,
            Row,          // a table row
            SectionTitle, // a table section's header or footer
            Progress,
            Busy,
            Picker,       // a date picker
            Tab,
            AlertButton,
        };
        Kind kind = Kind::Text;
        std::string text;   // what the user reads on it
        // The other names it answers to: a button's or bar item's
        // accessibility label and image names, a field's placeholder.
        std::vector<std::string> names;
        std::string value;  // buttons: the accessibility value ("on")
        double progress = 0;  // Progress: the share done, from 0 to 1
        std::string label;  // controls: the row they are in or the text before them
        std::shared_ptr<View> view;
        std::shared_ptr<BarButtonItem> item;
        std::shared_ptr<ViewController> controller;  // back button and tabs: their container
        std::shared_ptr<TableView> table;            // rows, controls in rows, table headings
        IndexPath path;
        std::shared_ptr<AlertPanel> panel;  // alert buttons and fields, alert headings
        int index = -1;                     // tab or alert button index
        bool enabled = true;
        bool on = false;  // switch state, selected tab, field with the keyboard
        std::vector<std::string> texts;  // rows: every text in the cell
        int indent = 0;
        bool sameLine = false;  // written after the element before it
    };

    static std::vector<Element> elements();
    static std::string render(const std::vector<Element>& elements);
    static std::string describe() { return render(elements()); }
    // `text` made safe to print on a terminal as the screen's text is (line
    // feeds and tabs kept): for what a driver writes beside the screen, such
    // as an error that quotes a command.
    static std::string terminalSafe(std::string_view text);
};

}  // namespace pf::ui
