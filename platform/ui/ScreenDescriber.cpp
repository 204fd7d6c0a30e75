/*
 * Turns what the program shows into a flat list of Elements and then into terminal text.
 * elements() picks the key window and the windows in front of it, skipping the alert stack's own
 * window, and hands each to Walker. Walker walks each view tree depth first: it emits headings for
 * navigation bars, tab bars, toolbars and tables, and one element for each control or text. Its
 * lastText_ and sectionHeader_ carry the nearest text forward, so a control that follows it takes
 * it as its label. The topmost alert panel comes last. render() turns each element into a piece,
 * escapes it with terminalSafe, and joins elements marked sameLine onto the line before.
 */
#include "platform/ui/ScreenDescriber.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/Unicode.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressIndicating.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {
namespace {

using Element = ScreenDescriber::Element;
using Kind = Element::Kind;

// What a search bar's field without a placeholder is called.
constexpr const char* kSearchFieldName = "Search";

// Locks the view's weak self-reference, so an element keeps its view alive after the walk. The
// pointer is empty when no shared_ptr owns the view.
std::shared_ptr<View> strong(View& v) { return v.weak_from_this().lock(); }

// An unnamed image with a drawing reads "image". An unnamed image without one gives an empty
// string, so callers go on to their next fallback.
std::string imageText(const Image& image) { return image.name.empty() && image.drawing ? "image" : image.name; }

// Tries, in order, the title, the accessibility label, the current image's name and the background
// image for the present state. Only when all are empty does the button type decide: a bare
// detail-disclosure button reads "(i)".
std::string buttonText(const Button& b) {
    std::string t = b.currentTitle();
    if (t.empty()) t = b.accessibilityLabel();
    if (t.empty()) t = imageText(b.currentImage());
    if (t.empty()) t = imageText(b.backgroundImage(b.state()));
    if (t.empty()) {
        switch (b.buttonType()) {
        case ButtonType::DetailDisclosure: return "(i)";
        case ButtonType::ContactAdd: return "+";
        default: return "button";
        }
    }
    return t;
}

// The other names a button answers to: what it is called, and the names of
// its pictures, which scripts written before it had a name still use.
std::vector<std::string> buttonNames(const Button& b) {
    // Empty names are dropped. The title is not among them, because buttonText already shows it.
    std::vector<std::string> names;
    for (const std::string& n : {b.accessibilityLabel(), b.currentImage().name, b.backgroundImage(b.state()).name})
        if (!n.empty()) names.push_back(n);
    return names;
}

// Same fallback idea as buttonText: the shown title, the accessibility label, the image, then a
// custom view's button text, and finally "item".
std::string itemText(const BarButtonItem& item) {
    std::string t = item.displayTitle();
    if (t.empty()) t = item.accessibilityLabel();
    if (t.empty()) t = imageText(item.image());
    if (t.empty() && item.customView()) {
        if (auto* b = dynamic_cast<Button*>(item.customView().get())) t = buttonText(*b);
    }
    return t.empty() ? "item" : t;
}

// Order: system title, accessibility label, image name, then the custom button's names. Duplicates
// are kept.
std::vector<std::string> itemNames(const BarButtonItem& item) {
    std::vector<std::string> names;
    // A system item shown in another language still goes by its English name.
    if (item.title().empty() && !item.systemTitle().empty()) names.push_back(item.systemTitle());
    if (!item.accessibilityLabel().empty()) names.push_back(item.accessibilityLabel());
    if (!item.image().name.empty()) names.push_back(item.image().name);
    if (auto* b = dynamic_cast<Button*>(item.customView().get())) {
        auto more = buttonNames(*b);
        names.insert(names.end(), more.begin(), more.end());
    }
    return names;
}

// A section's header or footer as the user reads it: blank ones are not seen.
std::string sectionTitle(const std::string& title) { return pf::trim(title); }

// Dots for a secure field, one per character.
std::string shownFieldText(const TextField& f) {
    // A field that is not secure shows its text as it is.
    if (!f.inputTraits().secureTextEntry) return f.text();
    std::string dots;
    // The count of dots follows the text's length, so the length of a secret shows but none of its
    // characters do.
    for (std::size_t i = 0, n = utf16Length(f.text()); i < n; ++i) dots += "\u2022";
    return dots;
}

// Appends elements to a vector the caller owns, which must outlive it. lastText_ is carried from
// view to view within one window.
class Walker {
public:
    explicit Walker(std::vector<Element>& out) : out_(out) {}

    // Clears lastText_ so that a label in an earlier window cannot name a control in this one.
    // Sets window_ for inWindow.
    void window(Window& w) {
        window_ = &w;
        lastText_.clear();
        walk(w, 0);
    }

    // `waiting` is the number of panels stacked behind this one: with three panels, it is 2 and
    // "(2 more waiting)" is written.
    void alert(const std::shared_ptr<AlertPanel>& panel, std::size_t waiting) {
        bool sheet = dynamic_cast<ActionSheet*>(panel.get()) != nullptr;
        // Tags route the answer inside the program; the user never sees them.
        std::string heading = sheet ? "Action sheet" : "Alert";
        if (!panel->title().empty()) heading += ": " + panel->title();
        // The heading carries the panel, so a command aimed at the heading can reach it.
        Element h = make(Kind::Heading, heading, 0);
        h.panel = panel;
        out_.push_back(h);
        if (!panel->message().empty()) out_.push_back(make(Kind::Text, panel->message(), 2));
        for (auto& f : panel->textFields()) {
            Element e = field(*f, 2);
            e.panel = panel;
            out_.push_back(e);
        }
        for (int i = 0; i < panel->numberOfButtons(); ++i) {
            Element b = make(Kind::AlertButton, panel->buttonTitleAtIndex(i), 2);
            b.panel = panel;
            b.index = i;
            // The first button starts a line and the rest join it, so three buttons render as
            // "[OK] [Cancel] [Later]". The index is what picks the answer.
            b.sameLine = i > 0;
            out_.push_back(b);
        }
        if (waiting > 0) out_.push_back(make(Kind::Text, "(" + std::to_string(waiting) + " more waiting)", 2));
    }

private:
    // Every field not set here keeps Element's default.
    Element make(Kind kind, std::string text, int indent) {
        Element e;
        e.kind = kind;
        e.text = std::move(text);
        e.indent = indent;
        return e;
    }

    // A view almost wholly faded (alpha at most 0.01) counts as hidden. Only the view's own flags
    // are read; hidden ancestors are handled because walk stops there with their whole subtree.
    bool shown(const View& v) const { return !v.isHidden() && v.alpha() > 0.01; }

    // Wholly outside the window (moved off the screen) counts as not shown.
    bool inWindow(const View& v) const {
        // With no window set yet, everything counts as inside.
        if (!window_) return true;
        Rect r = v.convertRect(v.bounds(), window_);
        Rect w = window_->bounds();
        // A zero-sized rect cannot intersect anything, so it counts when its origin lies in the
        // window. For example, a 0x0 view at (10,10) in a 320x480 window is read.
        if (r.width() <= 0 || r.height() <= 0) return w.contains(r.origin) || r.origin == w.origin;
        return r.intersects(w);
    }

    // The label is the placeholder, or else the last text read before the field, such as the label
    // to its left.
    Element field(TextField& f, int indent) {
        Element e = make(Kind::Field, shownFieldText(f), indent);
        e.label = f.placeholder().empty() ? lastText_ : f.placeholder();
        // A search bar's field without a placeholder goes by what it is for,
        // in the device's language.
        if (f.placeholder().empty() && dynamic_cast<SearchBar*>(f.superview())) {
            e.label = pf::Bundle::main().localizedString(kSearchFieldName);
            // Scripts still name it in English in every language.
            if (e.label != kSearchFieldName) e.names.push_back(kSearchFieldName);
        }
        // The placeholder is also a name a script can match.
        if (!f.placeholder().empty()) e.names.push_back(f.placeholder());
        e.view = strong(f);
        e.enabled = f.isEnabled();
        // `on` here means the field has the keyboard.
        e.on = f.isFirstResponder();
        return e;
    }

    void emitText(const std::string& text, int indent) {
        if (text.empty()) return;
        out_.push_back(make(Kind::Text, text, indent));
        lastText_ = text;
    }

    // Views that read as one element; false for containers.
    bool leaf(View& v, int indent, std::vector<Element>& into) {
        // Each recognised kind writes into `into`, which lets row() gather a cell's views apart
        // from out_. It returns true even when it writes nothing (an empty label, a stopped
        // spinner, an image view), so the view's subviews are not walked. The first cast that
        // matches wins, so the order of these checks decides for subclasses.
        if (auto* b = dynamic_cast<Button*>(&v)) {
            Element e = make(Kind::Button, buttonText(*b), indent);
            e.names = buttonNames(*b);
            e.value = b->accessibilityValue();
            e.view = strong(v);
            e.enabled = b->isEnabled();
            // A button is about the text read just before it.
            e.label = lastText_;
            into.push_back(e);
            return true;
        }
        if (auto* s = dynamic_cast<Switch*>(&v)) {
            Element e = make(Kind::Switch, "", indent);
            e.view = strong(v);
            e.on = s->isOn();
            e.enabled = s->isEnabled();
            e.label = lastText_;
            into.push_back(e);
            return true;
        }
        if (auto* f = dynamic_cast<TextField*>(&v)) {
            into.push_back(field(*f, indent));
            return true;
        }
        if (auto* t = dynamic_cast<TextView*>(&v)) {
            Element e = make(Kind::TextArea, t->text(), indent);
            e.view = strong(v);
            e.on = t->isFirstResponder();
            e.label = lastText_;
            into.push_back(e);
            return true;
        }
        if (auto* l = dynamic_cast<Label*>(&v)) {
            if (!l->text().empty()) {
                into.push_back(make(Kind::Text, l->text(), indent));
                // Kept so that the next control reads as being about this label.
                lastText_ = l->text();
            }
            return true;
        }
        if (auto* p = dynamic_cast<ProgressIndicating*>(&v)) {
            // A non-finite value reads as 0 and the rest is clamped to 0..1: 0.254 gives "25%",
            // 1.7 gives "100%", NaN gives "0%".
            const double done = std::isfinite(p->progressShown()) ? std::clamp(p->progressShown(), 0.0, 1.0) : 0.0;
            Element e = make(Kind::Progress, std::to_string(static_cast<int>(std::lround(done * 100))) + "%", indent);
            e.progress = done;
            into.push_back(e);
            return true;
        }
        if (auto* a = dynamic_cast<ActivityIndicatorView*>(&v)) {
            if (a->isAnimating()) into.push_back(make(Kind::Busy, "", indent));
            return true;
        }
        if (auto* d = dynamic_cast<DatePicker*>(&v)) {
            // Date mode shows the day only, DateAndTime adds hours and minutes, and any other mode
            // shows the time alone.
            const char* pattern = d->mode() == DatePickerMode::Date ? "yyyy-MM-dd"
                                  : d->mode() == DatePickerMode::DateAndTime ? "yyyy-MM-dd HH:mm"
                                                                             : "HH:mm";
            Element e = make(Kind::Picker, pf::DateFormatter(pattern).stringFromDate(d->date()), indent);
            e.view = strong(v);
            into.push_back(e);
            return true;
        }
        // Image views read as nothing, and their subviews are not walked.
        if (dynamic_cast<ImageView*>(&v)) return true;
        return false;
    }

    void walk(View& v, int indent) {
        // A hidden or off-window view is skipped together with everything inside it.
        if (!shown(v) || !inWindow(v)) return;
        // While one screen takes another's place, only the one coming is
        // read: the user's next command acts on it.
        if (auto* owner = v.owningController(); owner && owner->appearance() == ViewController::Appearance::Disappearing)
            return;
        if (dynamic_cast<NavigationBar*>(&v)) return;  // read with its controller
        if (auto* tabs = dynamic_cast<TabBar*>(&v)) {
            tabBar(*tabs, indent);
            return;
        }
        // When this view belongs to a navigation controller, the bar's line is emitted before the
        // view's own content.
        if (auto* nav = dynamic_cast<NavigationController*>(v.owningController())) navigationBar(*nav, indent);
        if (auto* table = dynamic_cast<TableView*>(&v)) {
            tableView(*table, indent);
            return;
        }
        if (auto* bar = dynamic_cast<Toolbar*>(&v)) {
            toolbar(*bar, indent);
            return;
        }
        // Leaves go straight to out_; containers fall through to their subviews.
        if (leaf(v, indent, out_)) return;
        auto subviews = v.subviews();
        for (auto& s : subviews) walk(*s, indent);
    }

    // Builds one line of left item or back button, title and right item. Nothing is written when
    // the bar is missing, hidden, off the window or marked hidden, or when there is no top
    // controller.
    void navigationBar(NavigationController& nav, int indent) {
        const auto& bar = nav.navigationBar();
        if (!bar || !shown(*bar) || !inWindow(*bar) || nav.isNavigationBarHidden()) return;
        auto top = nav.topViewController();
        if (!top) return;
        NavigationItem& item = top->navigationItem();
        std::vector<Element> line;
        // The back button holds the navigation controller, so a command can go back through it.
        auto shared = std::static_pointer_cast<ViewController>(nav.shared_from_this());
        if (item.leftBarButtonItem) {
            Element e = make(Kind::BarItem, itemText(*item.leftBarButtonItem), indent);
            e.names = itemNames(*item.leftBarButtonItem);
            e.item = item.leftBarButtonItem;
            e.enabled = item.leftBarButtonItem->isEnabled();
            e.sameLine = true;
            line.push_back(e);
        } else if (auto back = nav.backButtonTitle()) {
            Element e = make(Kind::BackButton, *back, indent);
            e.controller = shared;
            e.sameLine = true;
            line.push_back(e);
        }
        std::string title = item.title;
        // A title view replaces item.title: labels "Inbox" and "3 unread" give "Inbox / 3 unread".
        // A title view with no visible label text leaves the title empty, and then no title
        // element is written.
        if (item.titleView) {
            std::vector<Element> labels;
            collectTexts(*item.titleView, labels);
            std::string joined;
            for (auto& l : labels) joined += (joined.empty() ? "" : " / ") + l.text;
            title = joined;
        }
        if (!title.empty()) {
            Element t = make(Kind::Text, title, indent);
            t.sameLine = true;
            line.push_back(t);
        }
        if (item.rightBarButtonItem) {
            Element e = make(Kind::BarItem, itemText(*item.rightBarButtonItem), indent);
            e.names = itemNames(*item.rightBarButtonItem);
            e.item = item.rightBarButtonItem;
            e.enabled = item.rightBarButtonItem->isEnabled();
            e.sameLine = true;
            line.push_back(e);
        }
        if (line.empty()) return;
        // Every element of the line is sameLine, so render sets them after the heading, as in
        // "Navigation: [< Back] Settings [Edit]".
        out_.push_back(make(Kind::Heading, "Navigation:", indent));
        out_.insert(out_.end(), line.begin(), line.end());
    }

    void collectTexts(View& v, std::vector<Element>& into) {
        // Only visibility is checked here, not the window's bounds.
        if (!shown(v)) return;
        // A label without text may hold labels of its own (a two-line title).
        if (auto* l = dynamic_cast<Label*>(&v); l && !l->text().empty()) {
            into.push_back(make(Kind::Text, l->text(), 0));
            return;
        }
        for (auto& s : v.subviews()) collectTexts(*s, into);
    }

    void tabBar(TabBar& bar, int indent) {
        // The controller is found through the bar's superview. Without a superview or a tab bar
        // controller, the tabs carry no controller.
        auto* owner = bar.superview() ? dynamic_cast<TabBarController*>(bar.superview()->owningController()) : nullptr;
        out_.push_back(make(Kind::Heading, "Tabs:", indent));
        const auto& items = bar.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // An untitled tab goes by its image. The selected tab is marked `on`, and piece()
            // wraps it in stars.
            Element e = make(Kind::Tab, items[i].title.empty() ? imageText(items[i].image) : items[i].title, indent);
            e.index = static_cast<int>(i);
            e.on = static_cast<int>(i) == bar.selectedIndex();
            if (owner) e.controller = std::static_pointer_cast<ViewController>(owner->shared_from_this());
            e.sameLine = true;
            out_.push_back(e);
        }
    }

    // Spaces are skipped. The heading is written only before the first real item, so a bar holding
    // only spaces writes nothing.
    void toolbar(Toolbar& bar, int indent) {
        bool any = false;
        for (const auto& item : bar.items()) {
            if (item->isSpace()) continue;
            if (!any) out_.push_back(make(Kind::Heading, "Toolbar:", indent));
            any = true;
            Element e = make(Kind::BarItem, itemText(*item), indent);
            e.names = itemNames(*item);
            e.item = item;
            e.enabled = item->isEnabled();
            e.sameLine = true;
            out_.push_back(e);
        }
    }

    void tableView(TableView& table, int indent) {
        auto shared = std::static_pointer_cast<TableView>(strong(table));
        // Cleared so that a header from an earlier table cannot label this table's controls.
        sectionHeader_.clear();
        Element head = make(Kind::Heading, table.style() == TableViewStyle::Grouped ? "Table (grouped)" : "Table", indent);
        head.table = shared;
        out_.push_back(head);
        if (auto& header = table.tableHeaderView()) walk(*header, indent + 2);

        // The visible band in content coordinates. With offset 88, height 440 and rows 44 high,
        // rows ending at 44 and 88 count as above, and the first row at or past 528 counts as
        // below. Rows partly in view count as neither.
        const double top = table.contentOffset().y;
        const double bottom = top + table.bounds().height();
        auto visible = table.indexPathsForVisibleRows();
        int above = 0;
        int below = 0;
        // Asks for the rect of every row in every section, so the cost grows with the table's
        // size.
        for (int s = 0; s < table.numberOfSections(); ++s) {
            int rows = table.numberOfRowsInSection(s);
            for (int r = 0; r < rows; ++r) {
                Rect rect = table.rectForRow({s, r});
                if (rect.maxY() <= top) ++above;
                else if (rect.minY() >= bottom) ++below;
            }
        }
        if (above > 0) out_.push_back(make(Kind::Text, "(" + std::to_string(above) + " more rows above)", indent + 2));
        int section = -1;
        for (const IndexPath& p : visible) {
            auto cell = table.cellForRow(p);
            // Visible paths whose cell is missing, hidden or off the window are skipped.
            if (!cell || !shown(*cell) || !inWindow(*cell)) continue;
            // Each change of section number first closes the previous section (its footer), then
            // writes the new header.
            if (p.section != section) {
                closeSection(table, section, visible, indent);
                section = p.section;
                // A header blank after trimming writes no title, and sectionHeader_ becomes empty
                // for the section's controls.
                const std::string title = sectionTitle(table.titleForHeaderInSection(section));
                sectionHeader_ = title;
                if (!title.empty()) {
                    Element e = make(Kind::SectionTitle, "-- " + title + " --", indent + 2);
                    e.table = shared;
                    out_.push_back(e);
                }
            }
            row(shared, p, *cell, indent + 2);
        }
        // Closes the last section read. When no row was read, section is still -1 and nothing is
        // written.
        closeSection(table, section, visible, indent);
        if (below > 0) out_.push_back(make(Kind::Text, "(" + std::to_string(below) + " more rows below)", indent + 2));
        if (auto& footer = table.tableFooterView()) walk(*footer, indent + 2);
    }

    // The footer of `section` once its last row has been read.
    void closeSection(TableView& table, int section, const std::vector<IndexPath>& visible, int indent) {
        // A section's footer is written only when its last row is among the visible paths. A
        // section with no rows has last = -1, which never matches.
        if (section < 0) return;
        int last = table.numberOfRowsInSection(section) - 1;
        bool lastShown = false;
        for (const IndexPath& p : visible)
            if (p.section == section && p.row == last) lastShown = true;
        const std::string footer = sectionTitle(table.titleForFooterInSection(section));
        if (lastShown && !footer.empty()) out_.push_back(make(Kind::SectionTitle, "(" + footer + ")", indent + 2));
    }

    // The text label and the detail label come first, joined with " | ". Other views are gathered
    // through leaf() into `inside`. Their texts extend the row's text; the other controls follow
    // the row on its line.
    void row(const std::shared_ptr<TableView>& shared, const IndexPath& p, TableViewCell& cell, int indent) {
        std::vector<std::string> texts;
        if (!cell.textLabel()->text().empty() && shown(*cell.textLabel())) texts.push_back(cell.textLabel()->text());
        if (cell.detailTextLabel() && !cell.detailTextLabel()->text().empty() && shown(*cell.detailTextLabel()))
            texts.push_back(cell.detailTextLabel()->text());
        // Everything else the screen put into the cell, in order.
        std::vector<Element> inside;
        // Saved and restored so that a row's texts do not become the label of views after the
        // table.
        std::string savedText = lastText_;
        // A control in a row without text of its own is about the row's
        // section (a field under the header "SID").
        lastText_ = texts.empty() ? sectionHeader_ : texts.front();
        std::function<void(View&)> gather = [&](View& v) {
            if (!shown(v)) return;
            // The two labels read above are not read twice.
            if (&v == cell.textLabel().get() || &v == cell.detailTextLabel().get()) return;
            if (leaf(v, indent, inside)) return;
            for (auto& s : v.subviews()) gather(*s);
        };
        for (auto& s : cell.subviews()) gather(*s);
        lastText_ = savedText;

        std::string text;
        for (const std::string& t : texts) text += (text.empty() ? "" : " | ") + t;
        std::vector<Element> controls;
        // A cell "Name" holding a label "Alice" and a switch reads "Name | Alice", followed by the
        // switch.
        for (Element& e : inside) {
            if (e.kind == Kind::Text) {
                texts.push_back(e.text);
                text += (text.empty() ? "" : " | ") + e.text;
            } else {
                controls.push_back(e);
            }
        }
        std::string marks;
        // Editing style and selection are shown as marks before the text, for example "(delete) "
        // or "* ".
        if (cell.isEditing() && cell.editingStyle() == TableViewCellEditingStyle::Delete) marks += "(delete) ";
        if (cell.isEditing() && cell.editingStyle() == TableViewCellEditingStyle::Insert) marks += "(insert) ";
        if (cell.isSelected()) marks += "* ";
        std::string after;
        // A standard accessory is shown only when there is no custom accessory view; a checkmark
        // reads " ✓".
        if (!cell.accessoryView()) {
            switch (cell.accessoryType()) {
            case TableViewCellAccessoryType::None: break;
            case TableViewCellAccessoryType::DisclosureIndicator: after = " >"; break;
            case TableViewCellAccessoryType::DetailDisclosureButton: after = " (i)"; break;
            case TableViewCellAccessoryType::Checkmark: after = " \u2713"; break;
            }
        }
        // For example, "[1.3] * Wi-Fi >" is row 3 of section 1, selected, with a disclosure
        // indicator.
        Element e = make(Kind::Row,
                         "[" + std::to_string(p.section) + "." + std::to_string(p.row) + "] " + marks + text + after,
                         indent);
        e.table = shared;
        e.path = p;
        e.view = strong(cell);
        e.texts = texts;
        // The row's first text is its label; a row with no text has an empty label.
        e.label = texts.empty() ? "" : texts.front();
        out_.push_back(e);
        for (Element& c : controls) {
            c.table = shared;
            c.path = p;
            // A row without text of its own leaves its controls their own
            // names (a field its placeholder).
            if (!e.label.empty()) c.label = e.label;
            // Controls are set on the row's line.
            c.sameLine = true;
            out_.push_back(c);
        }
    }

    std::vector<Element>& out_;
    Window* window_ = nullptr;
    std::string lastText_;  // the last text read: what a control next to it is about
    std::string sectionHeader_;  // the header of the table section being read
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// What the screen's text never hands a terminal as it is: control characters
// but line feed and tab (C0, DEL and C1: an escape sequence could redraw or
// retitle the terminal) and the bidirectional embeddings, overrides and
// isolates (they would reorder what follows them on the line). They read as
// <U+202E>; a byte that is no UTF-8 as <0x9B>.
bool mustBeEscaped(char32_t c) {
    // Tab passes through. Line feed is below 0x20, but terminalSafe handles it before asking here.
    return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string codePointEscape(char32_t c) {
    char text[16];
    // At least four hex digits: U+202E gives "<U+202E>" and U+0001 gives "<U+0001>". Larger code
    // points use more digits, which the buffer holds.
    std::snprintf(text, sizeof text, "<U+%04X>", static_cast<unsigned>(c));
    return text;
}

std::string byteEscape(unsigned char byte) {
    char text[8];
    // For example, a lone byte 0x9B gives "<0x9B>".
    std::snprintf(text, sizeof text, "<0x%02X>", byte);
    return text;
}

// "#####---------------" for a quarter.
std::string progressBar(double done) {
    // Twenty cells; 0.25 fills 5 with '#' and leaves 15 '-'. The 1e-9 lets a product that lands
    // just below a whole number, such as 0.15*20, still fill 3. `done` is already clamped to 0..1
    // by leaf().
    constexpr int kWidth = 20;
    const int filled = static_cast<int>(std::floor(done * kWidth + 1e-9));
    return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kWidth - filled), '-');
}

std::string piece(const Element& e) {
    // Only controls that can be disabled append the suffix; text, tabs and back buttons never show
    // it.
    std::string off = e.enabled ? "" : " (disabled)";
    switch (e.kind) {
    case Kind::Heading:
    case Kind::Text:
    case Kind::Row:
    case Kind::SectionTitle:
        return e.text;
    case Kind::Button:
    case Kind::BarItem:
    case Kind::AlertButton:
        // A value follows a colon inside the brackets, for example "[Play: 3] (disabled)".
        return "[" + e.text + (e.value.empty() ? "" : ": " + e.value) + "]" + off;
    case Kind::BackButton:
        return "[< " + e.text + "]";
    case Kind::Field:
        // For example: Field "Name": "Bob" (keyboard).
        return "Field " + quoted(e.label) + ": " + quoted(e.text) + (e.on ? " (keyboard)" : "") + off;
    case Kind::TextArea:
        return "Text: " + quoted(e.text) + (e.on ? " (keyboard)" : "");
    case Kind::Switch:
        return std::string("[switch ") + (e.on ? "on" : "off") + "]" + off;
    case Kind::Progress:
        return "Progress [" + progressBar(e.progress) + "] " + e.text;
    case Kind::Busy:
        return "(busy)";
    case Kind::Picker:
        return "Picker: " + e.text;
    case Kind::Tab:
        return e.on ? "*" + e.text + "*" : e.text;
    }
    // Reached only for a Kind value that is none of the enumerators above.
    return e.text;
}

}  // namespace

std::vector<Element> ScreenDescriber::elements() {
    assert(pf::isMainThread());
    std::vector<Element> out;
    Walker walker(out);
    Application& app = Application::shared();
    Window* alertWindow = AlertStack::shared().window();
    std::vector<Window*> windows = app.windows();
    // The key window and those in front of it; without a key window, all.
    std::size_t first = 0;
    // `first` ends at the key window's index. With no key window it stays 0, and every window is
    // read.
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i] == app.keyWindow()) first = i;
    bool base = true;
    for (std::size_t i = first; i < windows.size(); ++i) {
        Window* w = windows[i];
        // The alert window is skipped here; its top panel is read from the stack below.
        if (w == alertWindow) continue;
        // Keeps the window alive while it is walked.
        std::shared_ptr<View> keep = w->weak_from_this().lock();
        // Each window after the first one read is marked as an overlay.
        if (!base) {
            Element e;
            e.kind = Kind::Heading;
            e.text = "Overlay:";
            out.push_back(e);
        }
        base = false;
        walker.window(*w);
    }
    auto& stack = AlertStack::shared();
    // Only the top panel is read; the rest are counted as waiting.
    if (auto top = stack.top()) walker.alert(top, stack.panels().size() - 1);
    return out;
}

// Decodes one code point at a time; decodeUtf8At moves `i` past what it read.
std::string ScreenDescriber::terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = decodeUtf8At(text, i);
        if (c == '\n') out += '\n';
        else if (c == 0xFFFD && i == start + 1) out += byteEscape(static_cast<unsigned char>(text[start]));
        else if (mustBeEscaped(c)) out += codePointEscape(c);
        else out.append(text.substr(start, i - start));
    }
    return out;
}

std::string ScreenDescriber::render(const std::vector<Element>& elements) {
    std::string out;
    for (const Element& e : elements) {
        std::string text = piece(e);
        // A negative indent counts as none.
        std::string pad(static_cast<std::size_t>(std::max(e.indent, 0)), ' ');
        // Lines inside a text keep the indentation of the element.
        std::string indented;
        // Escaping comes first, so only real line feeds are indented: "a\nb" at indent 2 renders "
        // a" then "    b".
        for (const char c : terminalSafe(text)) {
            if (c == '\n') indented += "\n" + pad + "  ";
            else indented += c;
        }
        // The element before left a line break; it is dropped and this element joins with a space.
        // A first element marked sameLine still starts its own line.
        if (e.sameLine && !out.empty()) {
            out.pop_back();  // the line break of the element before
            out += " " + indented + "\n";
        } else {
            out += pad + indented + "\n";
        }
    }
    // An empty list still gives the terminal one line.
    if (out.empty()) out = "(nothing on screen)\n";
    return out;
}

}  // namespace pf::ui
