/*
 * Runs text commands against the program's live screens. tokenize splits each line into words,
 * execute picks the command by its first word, and the command reads ScreenDescriber's elements.
 * Names are matched exactly first, then ignoring case or an image's extension, and also through
 * their translation, before the command acts on a button, row, field, switch, alert, tab or device
 * setting. While AlertStack has an alert on top, most commands are refused unless they address
 * that alert. execute settles the main run loop around each acting command so that timers, other
 * threads' results and pending transitions finish. runScript feeds execute a stream line by line
 * and stops at the first failure.
 */
#include "platform/ui/Driver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <istream>
#include <map>
#include <sstream>
#include <ostream>
#include <string.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "platform/sysconfig/ReachabilityTarget.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Composer.h"
#include "platform/ui/Control.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PendingTransition.h"
#include "platform/ui/PhotoPicking.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace pf::ui {
namespace {

using Element = ScreenDescriber::Element;
using Kind = Element::Kind;
using Result = Driver::Result;

// quoted marks a word written in double quotes, so a quoted "field" or "to" is read as text rather
// than as a keyword, and number() refuses it.
struct Word {
    std::string text;
    bool quoted = false;
};

// A Result is {ok, output}: fail puts the reason where done puts the output.
Result fail(std::string why) { return {false, std::move(why)}; }
Result done(std::string output = {}) { return {true, std::move(output)}; }

// Wraps s in double quotes for messages; quotes inside s are not escaped.
std::string q(const std::string& s) { return "\"" + s + "\""; }

// One translator for the whole process, set by Driver::setTranslator. While it is empty, the main
// bundle's localized strings are used instead.
Driver::Translator& translator() {
    static Driver::Translator t;
    return t;
}

// What the screens show for `english`, one of the program's own texts (the
// text itself when it has no translation).
std::string translated(const std::string& english) {
    // An empty text stays empty without any lookup.
    if (english.empty()) return english;
    return translator() ? translator()(english) : pf::Bundle::main().localizedString(english);
}

// Where `haystack` shows `text` or its translation.
std::size_t findShown(const std::string& haystack, const std::string& text, bool ignoringCase) {
    auto find = [&](const std::string& t) {
        return ignoringCase ? pf::findIgnoringCase(haystack, t) : haystack.find(t);
    };
    // The text as written wins. Its translation is searched only when the text is absent and the
    // translation differs from it. For example, with "Send" missing and translated to "Envoyer",
    // "Envoyer" is searched; with no translation, the first search's npos is the answer.
    std::size_t at = find(text);
    if (at != std::string::npos) return at;
    const std::string shown = translated(text);
    return shown == text ? at : find(shown);
}

// Splits a line into words; nullopt with `error` for a broken quote.
std::optional<std::vector<Word>> tokenize(const std::string& line, std::string& error) {
    // Makes one pass over the line. Blanks separate words, and a quoted word must close and be
    // followed by a blank or the line's end, so "a"b is refused rather than split in two.
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // A # ends the line only where a word would start; inside an unquoted word such as a#b, or
        // inside quotes, it is kept as text.
        if (c == '#') break;
        Word w;
        if (c == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash that is the last character of the line is kept as a plain character,
                // and the quote is then reported as unclosed.
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    switch (e) {
                    case 'n': w.text += '\n'; break;
                    case 't': w.text += '\t'; break;
                    case '"': w.text += '"'; break;
                    case '\\': w.text += '\\'; break;
                    default:
                        error = std::string("unknown escape \\") + e + " in quoted text";
                        return std::nullopt;
                    }
                    continue;
                }
                w.text += d;
            }
            if (!closed) {
                error = "quoted text without its closing \"";
                return std::nullopt;
            }
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                error = "no space after the quoted text " + q(w.text);
                return std::nullopt;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w.text += line[i++];
        }
        words.push_back(std::move(w));
    }
    return words;
}

// Only an unquoted run of 1 to 9 digits counts, so atoi cannot overflow an int: the largest,
// 999999999, fits. "007" gives 7, while "-1", "1.5" and a quoted "3" give nullopt.
std::optional<int> number(const Word& w) {
    if (w.quoted || w.text.empty() || w.text.size() > 9) return std::nullopt;
    for (char c : w.text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::atoi(w.text.c_str());
}

// An image name matches with or without its extension ("vt_sendIcon").
std::string withoutExtension(const std::string& s) {
    // Cuts at the last dot unless the dot starts the name or a slash follows it. "icon.png" gives
    // "icon"; ".hidden" and "a.b/c" stay whole.
    std::size_t dot = s.rfind('.');
    if (dot == std::string::npos || dot == 0 || s.find('/', dot) != std::string::npos) return s;
    return s.substr(0, dot);
}

// 0: the same; 1: the same but for case (or an image's extension); -1: no match.
int literalCloseness(const std::string& have, const std::string& want) {
    // Only `have` loses its extension. An element named "Send.png" matches a wanted "send" at 1,
    // but a wanted "Send.png" does not match an element named "Send".
    if (have == want) return 0;
    if (pf::equalsIgnoringCase(have, want) || pf::equalsIgnoringCase(withoutExtension(have), want)) return 1;
    return -1;
}

// The same for the text as given or as the screens show it translated.
int closeness(const std::string& have, const std::string& want) {
    // An exact literal match ends the search. Otherwise the translation of `want` is tried and the
    // better of the two scores is kept, with -1 worse than any match. For example, have "Annuler"
    // and want "Cancel" translated to "Annuler": c is -1 and d is 0, so the answer is 0.
    int c = literalCloseness(have, want);
    if (c == 0) return c;
    const std::string shown = translated(want);
    if (shown == want) return c;
    int d = literalCloseness(have, shown);
    return d >= 0 && (c < 0 || d < c) ? d : c;
}

// How well an element's names match: its text, or any other name it
// answers to (an accessibility label, an image name, a placeholder).
int nameCloseness(const Element& e, const std::string& shown, const std::string& want) {
    // Starts from the shown text and keeps the lowest non-negative score over e.names, so one
    // matching name is enough; -1 only when none matches.
    int c = closeness(shown, want);
    for (const std::string& n : e.names) {
        int d = closeness(n, want);
        if (d >= 0 && (c < 0 || d < c)) c = d;
    }
    return c;
}

bool isField(const Element& e) { return e.kind == Kind::Field || e.kind == Kind::TextArea; }

// A field's closeness: by its label or placeholder; "" still finds a field
// without a placeholder, as scripts address the fields of text-less rows.
int fieldCloseness(const Element& e, const std::string& want) {
    if (want.empty() && e.names.empty()) return 0;
    // A field is scored by its label and names, never by the text typed into it.
    return nameCloseness(e, e.label, want);
}

// Picks the elements that match best (all of closeness 0, else all of 1).
std::vector<Element> best(const std::vector<Element>& candidates,
                          const std::function<int(const Element&)>& score) {
    // Scores other than 0 and 1 drop out. Each group keeps the order of the candidates, so a
    // caller that takes front() gets the first in that order among the best.
    std::vector<Element> out[2];
    for (const Element& e : candidates) {
        int s = score(e);
        if (s == 0 || s == 1) out[s].push_back(e);
    }
    return out[0].empty() ? out[1] : out[0];
}

// The object behind an element, tried in the order item, view, controller, panel; distinct uses it
// to merge elements that stand for one object. Elements that have none of these all give null and
// so count as one.
const void* identity(const Element& e) {
    if (e.item) return e.item.get();
    if (e.view) return e.view.get();
    if (e.controller) return e.controller.get();
    if (e.panel) return e.panel.get();
    return nullptr;
}

// The names of the elements, each once, the first few only.
std::string listOf(const std::vector<Element>& elements, const std::function<bool(const Element&)>& which) {
    // Rows are listed by their label and other elements by their text. Duplicates are dropped
    // before the cut at kShown, so ", ..." is added only when more than kShown different names
    // exist.
    constexpr std::size_t kShown = 8;
    std::vector<std::string> names;
    for (const Element& e : elements) {
        if (!which(e)) continue;
        std::string name = e.kind == Kind::Row ? e.label : e.text;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (names.empty()) return "none";
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + q(names[i]);
    if (names.size() > kShown) out += ", ...";
    return out;
}

std::string screenText() { return ScreenDescriber::describe(); }

// The alert in the way of anything but itself, or null.
std::shared_ptr<AlertPanel> alertUp() { return AlertStack::shared().top(); }

// Names the alert by its message, or by its title when the message is empty.
Result blockedByAlert(const std::shared_ptr<AlertPanel>& panel) {
    std::string what = panel->message().empty() ? panel->title() : panel->message();
    return fail("an alert is in the way: " + q(what) + "; answer it with alert \"...\"");
}

// A table is found through its Heading element; only Heading elements that carry a table add one.
std::vector<std::shared_ptr<TableView>> tablesOnScreen(const std::vector<Element>& elements) {
    std::vector<std::shared_ptr<TableView>> out;
    for (const Element& e : elements)
        if (e.kind == Kind::Heading && e.table) out.push_back(e.table);
    return out;
}

// A row: S R as two numbers, or a text in the row; a lone number that no
// row shows as its text is the row's position, counted from 1 down the
// table.
struct RowRef {
    // rowRef fills path for the S R form. Otherwise it fills text, and fills position too when
    // that text is a number above 0.
    std::optional<IndexPath> path;
    std::string text;
    std::optional<int> position;
    // Gives "2 5" for a path, else the quoted text, for use in messages.
    std::string shown() const {
        return path ? std::to_string(path->section) + " " + std::to_string(path->row) : q(text);
    }
};

// Reads the words from `from` to the end. One word is text, and also a position when it is a
// number above 0; two words must both be numbers; any other shape is an error. For example, "row
// 3" gives text "3" and position 3, and "row 0" gives text "0" with no position.
std::optional<RowRef> rowRef(const std::vector<Word>& words, std::size_t from, std::string& error) {
    if (words.size() == from + 1) {
        auto n = number(words[from]);
        return RowRef{std::nullopt, words[from].text, n && *n > 0 ? n : std::nullopt};
    }
    if (words.size() == from + 2) {
        auto s = number(words[from]);
        auto r = number(words[from + 1]);
        if (s && r) return RowRef{IndexPath{*s, *r}, {}, std::nullopt};
    }
    error = "give the row as \"text\", as its position N or as section and row numbers S R";
    return std::nullopt;
}

// The row at `position` (from 1) down the table, across its sections.
std::optional<IndexPath> rowAtPosition(const TableView& table, int position) {
    // Subtracts each section's row count until the position falls inside a section. With sections
    // of 3 and 4 rows, position 5 leaves 2 after the first section, which gives section 1, row 1.
    // A position past the last row gives nullopt. The position must be 1 or more, which rowRef
    // ensures.
    int left = position;
    for (int s = 0; s < table.numberOfSections(); ++s) {
        int rows = table.numberOfRowsInSection(s);
        if (left <= rows) return IndexPath{s, left - 1};
        left -= rows;
    }
    return std::nullopt;
}

// How well a row element matches the wanted text: any of its texts
// exactly, then ignoring case, then the row's text containing it.
int rowCloseness(const Element& row, const std::string& want) {
    // Keeps the lowest score over row.texts, and -1 when none matches; the search for a row whose
    // text contains the wanted text is done by rowsMatching.
    int best = -1;
    for (const std::string& t : row.texts) {
        int c = closeness(t, want);
        if (c >= 0 && (best < 0 || c < best)) best = c;
    }
    return best;
}

std::vector<Element> rowsMatching(const std::vector<Element>& elements, const RowRef& ref) {
    std::vector<Element> rows;
    for (const Element& e : elements)
        if (e.kind == Kind::Row) rows.push_back(e);
    // With a path, only rows whose section and row equal it exactly count, and text plays no part.
    if (ref.path) {
        std::vector<Element> out;
        for (const Element& e : rows)
            if (e.path == *ref.path) out.push_back(e);
        return out;
    }
    auto out = best(rows, [&](const Element& e) { return rowCloseness(e, ref.text); });
    // A position stands for itself unless a row reads exactly so.
    if (!out.empty() || ref.position) return out;
    // As a last resort, rows whose text contains the wanted text, or its translation, ignoring
    // case.
    for (const Element& e : rows)
        if (findShown(e.text, ref.text, true) != std::string::npos) out.push_back(e);
    return out;
}

// Looks for the row, scrolling each table on screen through when it is
// not in view, as a user would; leaves the table where the row was found
// (or where it was). Answers the fresh elements.
std::vector<Element> findRowScrolling(const RowRef& ref) {
    // Visible rows are tried first, so no table moves when the row is already shown.
    auto elements = ScreenDescriber::elements();
    if (!rowsMatching(elements, ref).empty()) return elements;
    for (auto& table : tablesOnScreen(elements)) {
        if (ref.path) {
            // A path goes straight to the first table that has that row; tables that lack it are
            // skipped.
            if (!table->hasRow(*ref.path)) continue;
            table->scrollToRow(*ref.path);
            return ScreenDescriber::elements();
        }
        Point saved = table->contentOffset();
        // A page is one view height less a default row, so each page overlaps the last by a row,
        // and is never less than one row. A view of height H and a row height R give H - R, or R
        // when H is under 2R.
        double page = std::max(table->bounds().height() - TableView::kDefaultRowHeight, TableView::kDefaultRowHeight);
        double end = std::max(0.0, table->contentSize().height - table->bounds().height());
        // y runs 0, page, 2·page, and so on, clamped to end, and the loop stops only after the
        // pass at end, so the last screenful is always checked. With end 1000 and page 456, y
        // takes 0, 456, 912 and 1000; with end 0 there is one pass at 0.
        for (double y = 0;; y = std::min(y + page, end)) {
            table->setContentOffset({saved.x, y});
            table->layoutIfNeeded();
            auto now = ScreenDescriber::elements();
            if (!rowsMatching(now, ref).empty()) return now;
            if (y >= end) break;
        }
        // The row was not in this table, so it goes back to its old offset before the next table
        // is searched.
        table->setContentOffset(saved);
        table->layoutIfNeeded();
    }
    return ScreenDescriber::elements();
}

// The screen once the row is in view, and the rows that match: by text or
// section and row first, then by position.
struct FoundRows {
    std::vector<Element> elements;
    std::vector<Element> rows;
};

// A position is used only when no row matches the number as text. The first table on screen long
// enough for that position decides the row, which is then brought into view by its path.
FoundRows findRow(const RowRef& ref) {
    FoundRows found;
    found.elements = findRowScrolling(ref);
    found.rows = rowsMatching(found.elements, ref);
    if (!found.rows.empty() || !ref.position) return found;
    for (auto& table : tablesOnScreen(found.elements)) {
        auto path = rowAtPosition(*table, *ref.position);
        if (!path) continue;
        RowRef at{*path, {}, std::nullopt};
        found.elements = findRowScrolling(at);
        found.rows = rowsMatching(found.elements, at);
        break;
    }
    return found;
}

// The message lists the matching rows by label, so the caller can name one of them.
Result ambiguous(const std::string& what, const std::vector<Element>& found) {
    return fail(std::to_string(found.size()) + " " + what + " on screen; name the row: ... row \"text\" (in rows " +
                listOf(found, [](const Element& e) { return e.table != nullptr; }) + ")");
}

// found is taken by value so its elements can be moved out; the first element for each object is
// kept and the order is unchanged.
std::vector<Element> distinct(std::vector<Element> found) {
    std::vector<Element> out;
    for (Element& e : found) {
        bool seen = std::any_of(out.begin(), out.end(), [&](const Element& o) { return identity(o) == identity(e); });
        if (!seen) out.push_back(std::move(e));
    }
    return out;
}

// Button and Switch views are treated as Control, and a BackButton's controller as
// NavigationController, so those kinds need their view, item, controller or panel set. Any kind
// not listed, a Row or a Tab for example, fails.
Result tapElement(const Element& e) {
    switch (e.kind) {
    case Kind::Button:
    case Kind::Switch:
        // tap() answers false when the control is disabled.
        if (!static_cast<Control&>(*e.view).tap()) return fail(q(e.text) + " is disabled");
        return done();
    case Kind::BarItem:
        if (!e.item->tap()) return fail("[" + e.text + "] is disabled");
        return done();
    case Kind::BackButton:
        static_cast<NavigationController&>(*e.controller).tapBackButton();
        return done();
    case Kind::Field:
    case Kind::TextArea:
        if (!e.view->becomeFirstResponder()) return fail("the field " + q(e.label) + " does not take the keyboard");
        return done();
    case Kind::AlertButton:
        e.panel->tapButton(e.index);
        return done();
    default:
        return fail(q(e.text) + " cannot be tapped");
    }
}

// The fields on screen in screen order (while an alert is up, the
// alert's): what "tap field N" counts.
std::vector<Element> fieldsOf(const std::vector<Element>& elements, const std::shared_ptr<AlertPanel>& panel) {
    // With a null panel, every field on screen counts; with a panel, only the fields that belong
    // to it.
    std::vector<Element> out;
    for (const Element& e : elements)
        if (isField(e) && (!panel || e.panel == panel)) out.push_back(e);
    return out;
}

// 1 "SID", 2 "Auth Token", ...
std::string fieldList(const std::vector<Element>& fields) {
    if (fields.empty()) return "none";
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? ", " : "") + std::to_string(i + 1) + " " + q(fields[i].label);
    return out;
}

// tap field N: the N-th field on screen, counted from 1.
Result tapFieldAt(const Word& position) {
    // number() never gives a negative, so the check refuses 0. "tap field 2" with fields A, B and
    // C taps B, at index 1.
    auto n = number(position);
    if (!n || *n < 1) return fail("tap field needs the field's position on screen, counted from 1");
    auto fields = fieldsOf(ScreenDescriber::elements(), alertUp());
    if (static_cast<std::size_t>(*n) > fields.size())
        return fail("no field " + std::to_string(*n) + " on screen (fields: " + fieldList(fields) + ")");
    return tapElement(fields[static_cast<std::size_t>(*n) - 1]);
}

// Works in this order: the "field N" form, then an optional row clause, then an alert, then the
// ordinary elements. While an alert is up, only its buttons and fields are candidates, the row
// clause is read but not used, and the first best match is tapped even when several tie.
Result tap(const std::vector<Word>& w) {
    if (w.size() < 2) return fail("tap needs a \"label\"");
    // Only exactly three words with an unquoted field take this path; tap "field" taps something
    // named field.
    if (w.size() == 3 && !w[1].quoted && w[1].text == "field") return tapFieldAt(w[2]);
    const std::string& want = w[1].text;
    std::optional<RowRef> row;
    if (w.size() > 2) {
        if (w[2].text != "row" || w[2].quoted) return fail("after tap \"label\" only row \"text\" or row S R may follow");
        std::string error;
        row = rowRef(w, 3, error);
        if (!row) return fail(error);
    }
    if (auto panel = alertUp()) {
        auto elements = ScreenDescriber::elements();
        std::vector<Element> mine;
        for (const Element& e : elements)
            if (e.panel == panel && (e.kind == Kind::AlertButton || e.kind == Kind::Field)) mine.push_back(e);
        auto found = best(mine, [&](const Element& e) {
            return e.kind == Kind::Field ? fieldCloseness(e, want) : closeness(e.text, want);
        });
        if (!found.empty()) return tapElement(found.front());
        Result blocked = blockedByAlert(panel);
        auto fields = fieldsOf(elements, panel);
        if (!fields.empty()) blocked.output += " (its fields: " + fieldList(fields) + ")";
        return blocked;
    }
    // Without a row clause, the screen is read as it is, with no scrolling.
    FoundRows found = row ? findRow(*row) : FoundRows{ScreenDescriber::elements(), {}};
    const std::vector<Element>& elements = found.elements;
    std::vector<Element> candidates;
    std::vector<IndexPath> rowPaths;
    if (row) {
        if (found.rows.empty()) return fail("no row " + row->shown() + " on screen");
        for (auto& r : found.rows) rowPaths.push_back(r.path);
    }
    for (const Element& e : elements) {
        bool tappable = e.kind == Kind::Button || e.kind == Kind::BarItem || e.kind == Kind::BackButton || isField(e);
        if (!tappable) continue;
        // With a row clause, only elements inside a table whose path equals one of the matched
        // rows' paths count.
        if (row && (!e.table || std::find(rowPaths.begin(), rowPaths.end(), e.path) == rowPaths.end())) continue;
        candidates.push_back(e);
    }
    auto matches = distinct(best(candidates, [&](const Element& e) {
        if (isField(e)) return fieldCloseness(e, want);
        // The back button by its title, with or without its arrow.
        if (e.kind == Kind::BackButton) return closeness("< " + e.text, want) == 0 ? 0 : closeness(e.text, want);
        return nameCloseness(e, e.text, want);
    }));
    if (matches.empty()) {
        std::string why = "no button " + q(want) + " on screen (buttons: " +
                          listOf(elements, [](const Element& e) {
                              return e.kind == Kind::Button || e.kind == Kind::BarItem || e.kind == Kind::BackButton;
                          }) +
                          ")";
        auto fields = fieldsOf(elements, nullptr);
        if (!fields.empty()) why += " and no field of that name (fields: " + fieldList(fields) + ")";
        return fail(why);
    }
    // Several distinct objects tie at the best score, so the command is refused rather than
    // guessing, and the rows are listed.
    if (matches.size() > 1) return ambiguous("buttons " + q(want), matches);
    return tapElement(matches.front());
}

// remove picks a swipe to delete over a tap. Both share the lookup, refuse an alert, and refuse
// several matching rows by asking for S R.
Result tapRow(const std::vector<Word>& w, bool remove) {
    const char* name = remove ? "delete-row" : "tap-row";
    if (w.size() < 2) return fail(std::string(name) + " needs a \"text\", a position N or section and row numbers S R");
    if (auto panel = alertUp()) return blockedByAlert(panel);
    std::string error;
    auto ref = rowRef(w, 1, error);
    if (!ref) return fail(error);
    FoundRows found = findRow(*ref);
    const auto& rows = found.rows;
    if (rows.empty())
        return fail("no row " + ref->shown() + " on screen (rows: " +
                    listOf(found.elements, [](const Element& e) { return e.kind == Kind::Row; }) + ")");
    if (rows.size() > 1)
        return fail(std::to_string(rows.size()) + " rows match " + ref->shown() + ": " +
                    listOf(rows, [](const Element&) { return true; }) + "; give section and row numbers");
    const Element& r = rows.front();
    if (remove) {
        if (!r.table->swipeToDelete(r.path)) return fail("row " + q(r.label) + " cannot be deleted");
        return done();
    }
    if (!r.table->tapRow(r.path)) return fail("row " + q(r.label) + " does not take taps");
    return done();
}

Result switchTo(const std::vector<Word>& w) {
    if (w.size() != 3 || (w[2].text != "on" && w[2].text != "off"))
        return fail("switch needs a \"label\" and on or off");
    if (auto panel = alertUp()) return blockedByAlert(panel);
    const std::string& want = w[1].text;
    bool on = w[2].text == "on";
    auto pick = [&](const std::vector<Element>& elements) {
        std::vector<Element> switches;
        for (const Element& e : elements)
            if (e.kind == Kind::Switch) switches.push_back(e);
        return distinct(best(switches, [&](const Element& e) { return closeness(e.label, want); }));
    };
    auto found = pick(ScreenDescriber::elements());
    // When no switch is in view, the tables are scrolled looking for a row whose text matches the
    // label, and switches are then picked from that screen.
    if (found.empty()) found = pick(findRowScrolling(RowRef{std::nullopt, want, std::nullopt}));
    if (found.empty()) return fail("no switch " + q(want) + " on screen");
    if (found.size() > 1) return fail(std::to_string(found.size()) + " switches " + q(want) + " on screen");
    const Element& e = found.front();
    // A switch already in the wanted state succeeds without being tapped, so "switch on" is safe
    // to repeat.
    if (e.on == on) return done();
    return tapElement(e);
}

// While an alert is up, the alert window's first responder is used, even if the key window also
// has one.
View* keyboardHolder() {
    if (alertUp()) {
        Window* w = AlertStack::shared().window();
        return w ? w->firstResponder() : nullptr;
    }
    Window* key = Application::shared().keyWindow();
    return key ? key->firstResponder() : nullptr;
}

// In a TextField each \n becomes a press of return between the parts, and empty parts insert
// nothing, so "a\nb" inserts a, presses return and inserts b. A TextView gets the text whole,
// newlines included.
Result type(const std::vector<Word>& w) {
    if (w.size() != 2) return fail("type needs one \"text\"");
    View* v = keyboardHolder();
    if (auto* f = dynamic_cast<TextField*>(v)) {
        std::vector<std::string> parts = pf::split(w[1].text, "\n");
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].empty() && !f->insertText(parts[i])) return fail("the field refused " + q(parts[i]));
            if (i + 1 < parts.size()) f->pressReturn();
        }
        return done();
    }
    if (auto* t = dynamic_cast<TextView*>(v)) {
        if (!t->insertText(w[1].text)) return fail("the text refused " + q(w[1].text));
        return done();
    }
    return fail("no field has the keyboard; tap a field first");
}

// Types a secret read without echo into the secret field that has the
// keyboard; the secret never passes through the command line.
Result typeSecret(const std::vector<Word>& w, const Driver::SecretReader& read, const bool& interrupted) {
    if (w.size() != 1) return fail("type-secret takes nothing after it: it asks for the secret");
    // Only a TextField can hold a secret; a TextView with the keyboard is refused here.
    auto* f = dynamic_cast<TextField*>(keyboardHolder());
    if (!f) return fail("no field has the keyboard; tap a secret field first");
    std::string label;
    for (const Element& e : ScreenDescriber::elements())
        if (e.view.get() == f) label = e.label;
    if (!f->inputTraits().secureTextEntry)
        return fail("the field " + q(label) + " is not a secret field; type into it with type \"text\"");
    // With no reader set, the command fails rather than taking the secret from the command line.
    if (!read)
        return fail("type-secret asks at the terminal, and these commands do not come from one; type the secret "
                    "at the program's prompt");
    std::optional<std::string> secret = read("Secret for " + q(label) + " (not shown): ");
    if (!secret) return fail(interrupted ? "interrupted: no secret was typed" : "no secret was read");
    // An empty secret counts as taken without an insert. The secret's buffer is wiped right after,
    // whether or not the field took it.
    const bool taken = secret->empty() || f->insertText(*secret);
    ::explicit_bzero(secret->data(), secret->size());
    if (!taken) return fail("the field refused the secret");
    return done();
}

Result clear(const std::vector<Word>& w) {
    if (w.size() != 1) return fail("clear takes nothing after it");
    View* v = keyboardHolder();
    if (auto* f = dynamic_cast<TextField*>(v)) {
        // The whole text is replaced with nothing, its range measured in UTF-16 units; a field
        // that is already empty succeeds without a call.
        if (!f->text().empty() && !f->replaceText({0, utf16Length(f->text())}, "")) return fail("the field refused");
        return done();
    }
    if (auto* t = dynamic_cast<TextView*>(v)) {
        if (!t->text().empty() && !t->replaceText({0, utf16Length(t->text())}, "")) return fail("the text refused");
        return done();
    }
    return fail("no field has the keyboard; tap a field first");
}

Result selectText(const std::vector<Word>& w) {
    // start and length count UTF-16 units, and start plus length may equal the length. With
    // "hello", select 3 2 selects "lo" and select 3 3 fails. One generic lambda serves both
    // TextField and TextView.
    auto start = w.size() == 3 ? number(w[1]) : std::nullopt;
    auto length = w.size() == 3 ? number(w[2]) : std::nullopt;
    if (!start || !length) return fail("select needs the start and the length of the text to select");
    auto apply = [&](auto& input) {
        const std::size_t units = utf16Length(input.text());
        if (std::size_t(*start) + std::size_t(*length) > units)
            return fail("the field holds " + std::to_string(units) + " characters");
        input.setSelectedRange({std::size_t(*start), std::size_t(*length)});
        return done();
    };
    View* v = keyboardHolder();
    if (auto* f = dynamic_cast<TextField*>(v)) return apply(*f);
    if (auto* t = dynamic_cast<TextView*>(v)) return apply(*t);
    return fail("no field has the keyboard; tap a field first");
}

Result alert(const std::vector<Word>& w) {
    if (w.size() != 2) return fail("alert needs the \"button\" to tap");
    auto panel = alertUp();
    if (!panel) return fail("no alert is up");
    // An exact title from the panel comes first. Otherwise the loop stops at the first button
    // whose title matches at closeness 0 or 1, in button order.
    int index = panel->indexOfButton(w[1].text);
    for (int i = 0; index < 0 && i < panel->numberOfButtons(); ++i)
        if (closeness(panel->buttonTitleAtIndex(i), w[1].text) >= 0) index = i;
    if (index < 0) {
        std::string buttons;
        for (int i = 0; i < panel->numberOfButtons(); ++i) buttons += "[" + panel->buttonTitleAtIndex(i) + "]";
        return fail("the alert has no button " + q(w[1].text) + " (buttons: " + buttons + ")");
    }
    panel->tapButton(index);
    return done();
}

Result back(const std::vector<Word>& w) {
    if (w.size() != 1) return fail("back takes nothing after it");
    if (auto panel = alertUp()) return blockedByAlert(panel);
    auto elements = ScreenDescriber::elements();
    // Searched from the end, so the last back button among the elements is the one tapped.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        if (it->kind == Kind::BackButton) return tapElement(*it);
    return fail("no back button on screen");
}

// The tab bar controller behind the key window's screen, shown or not (a
// pushed screen may hide the bar); null when there is none or a presented
// screen covers it.
TabBarController* tabBarBehindScreen() {
    // Nothing is returned while a presented controller sits over the root. The search is
    // breadth-first from the root, so the tab bar controller nearest the root wins.
    Window* key = Application::shared().keyWindow();
    if (!key || key->topPresentedController() != key->rootViewController()) return nullptr;
    std::vector<std::shared_ptr<ViewController>> look{key->rootViewController()};
    while (!look.empty()) {
        auto c = look.front();
        look.erase(look.begin());
        if (!c) continue;
        if (auto* bar = dynamic_cast<TabBarController*>(c.get())) return bar;
        for (auto& child : c->childViewControllers()) look.push_back(child);
    }
    return nullptr;
}

// Chooses a tab as a tap on the tab bar would, from a pushed screen too.
Result tab(const std::vector<Word>& w) {
    if (w.size() != 2) return fail("tab needs the tab's name");
    if (auto panel = alertUp()) return blockedByAlert(panel);
    std::vector<Element> tabs;
    for (const Element& e : ScreenDescriber::elements())
        if (e.kind == Kind::Tab) tabs.push_back(e);
    if (tabs.empty()) {
        // The bar is out of sight: its items are still the tabs.
        TabBarController* bar = tabBarBehindScreen();
        if (!bar) return fail("no tab bar on screen");
        // Made-up Tab elements stand for the bar's items. The text is the title, or the image name
        // when the title is empty, the index is the item's position, and the controller is the bar
        // itself, so the selection below works as for tabs in view.
        std::shared_ptr<ViewController> owner = std::static_pointer_cast<ViewController>(bar->shared_from_this());
        const auto& items = bar->tabBar()->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            Element e;
            e.kind = Kind::Tab;
            e.text = items[i].title.empty() ? items[i].image.name : items[i].title;
            e.index = static_cast<int>(i);
            e.controller = owner;
            tabs.push_back(e);
        }
    }
    auto found = best(tabs, [&](const Element& e) { return closeness(e.text, w[1].text); });
    if (found.empty()) return fail("no tab " + q(w[1].text) + " (tabs: " + listOf(tabs, [](const Element&) { return true; }) + ")");
    auto* bar = dynamic_cast<TabBarController*>(found.front().controller.get());
    if (!bar) return fail("the tab bar has no controller");
    bar->setSelectedIndex(found.front().index);
    return done();
}

// The table the user would scroll: the first on screen that has rows out of
// view, else the first.
std::shared_ptr<TableView> tableToScroll(const std::vector<Element>& elements) {
    // A table counts as having rows out of view when its content is taller than its bounds.
    auto tables = tablesOnScreen(elements);
    for (auto& t : tables)
        if (t->contentSize().height > t->bounds().height()) return t;
    return tables.empty() ? nullptr : tables.front();
}

// scroll up | down: a page of the table, as a swipe would move it;
// scroll to "text" | N | S R: until that row is at the top.
Result scroll(const std::vector<Word>& w) {
    if (auto panel = alertUp()) return blockedByAlert(panel);
    if (w.size() == 2 && !w[1].quoted && (w[1].text == "up" || w[1].text == "down")) {
        auto table = tableToScroll(ScreenDescriber::elements());
        if (!table) return fail("no table on screen to scroll");
        const double page =
            std::max(table->bounds().height() - TableView::kDefaultRowHeight, TableView::kDefaultRowHeight);
        const double end = std::max(0.0, table->contentSize().height - table->bounds().height());
        Point at = table->contentOffset();
        // The offset is clamped to 0 and end. With an offset of 100 and a page of 456, scroll up
        // gives 0.
        at.y = std::clamp(at.y + (w[1].text == "down" ? page : -page), 0.0, end);
        table->setContentOffset(at);
        table->layoutIfNeeded();
        return done();
    }
    if (w.size() >= 3 && !w[1].quoted && w[1].text == "to") {
        std::string error;
        auto ref = rowRef(w, 2, error);
        if (!ref) return fail(error);
        FoundRows found = findRow(*ref);
        if (found.rows.empty())
            return fail("no row " + ref->shown() + " in the table (rows on screen: " +
                        listOf(found.elements, [](const Element& e) { return e.kind == Kind::Row; }) + ")");
        if (found.rows.size() > 1)
            return fail(std::to_string(found.rows.size()) + " rows match " + ref->shown() + ": " +
                        listOf(found.rows, [](const Element&) { return true; }) + "; give section and row numbers");
        // findRow has already turned a position into a path and may have scrolled; this puts the
        // found row at the top.
        found.rows.front().table->scrollToRow(found.rows.front().path);
        return done();
    }
    return fail("scroll needs up, down, or to and a row (\"text\", its position N, or S R)");
}

Result composer(const std::vector<Word>& w) {
    if (w.size() != 1) return fail(w[0].text + " takes nothing after it");
    if (auto panel = alertUp()) return blockedByAlert(panel);
    Window* key = Application::shared().keyWindow();
    auto top = key ? key->topPresentedController() : nullptr;
    auto* c = dynamic_cast<Composer*>(top.get());
    if (!c) return fail("no composer is open");
    // The command word picks the action: send, cancel, and otherwise save-draft, since execute
    // routes only these three words here.
    bool ok = w[0].text == "send" ? c->userSend() : w[0].text == "cancel" ? c->userCancel() : c->userSaveDraft();
    if (!ok) return fail("the composer did not take " + w[0].text);
    return done();
}

// What the device can do, as its settings would change it: send text
// messages, send mail, reach a network (off leaves only the loopback
// interface; on gives back the machine's own interfaces).
Result device(const std::vector<Word>& w) {
    if (w.size() != 3 || (w[2].text != "on" && w[2].text != "off"))
        return fail("device needs texts, mail or network, then on or off");
    const bool on = w[2].text == "on";
    if (w[1].text == "texts") {
        pf::Device::shared().setCanSendText(on);
    } else if (w[1].text == "mail") {
        pf::Device::shared().setCanSendMail(on);
    } else if (w[1].text == "network") {
        if (on) {
            pf::sysconfig::NetworkInterfaces::setSource({});
        } else {
            pf::sysconfig::NetworkInterfaces::setSource([] {
                return std::vector<pf::sysconfig::InterfaceAddress>{{"lo", true, "127.0.0.1", true, true}};
            });
        }
        // Reachability targets are told the interfaces changed after either network setting.
        pf::sysconfig::ReachabilityTarget::interfacesChanged();
    } else {
        return fail("the device has no setting " + q(w[1].text) + " (texts, mail or network)");
    }
    return done();
}

// The photo picker on top of the key window picks a photo, as a tap on it would.
Result pickPhoto(const std::vector<Word>& w) {
    if (w.size() != 2) return fail("pick-photo needs a \"Album/name.jpg\" or a photo's number");
    if (auto panel = alertUp()) return blockedByAlert(panel);
    Window* key = Application::shared().keyWindow();
    auto top = key ? key->topPresentedController() : nullptr;
    // The key window's topmost presented controller is tried first. If it is not a picker, the
    // windows are walked from last to first and the walk stops at the key window, so only windows
    // after it in the list are searched.
    auto* picker = dynamic_cast<PhotoPicking*>(top.get());
    // Or in a popover, in front of the key window.
    std::vector<Window*> windows = Application::shared().windows();
    for (auto it = windows.rbegin(); !picker && it != windows.rend() && *it != key; ++it) {
        top = (*it)->topPresentedController();
        picker = dynamic_cast<PhotoPicking*>(top.get());
    }
    if (!picker) return fail("no photo picker is open");
    std::string error;
    // An unquoted number picks by index; anything else, a quoted number included, picks by name.
    auto index = number(w[1]);
    bool ok = index ? picker->userPickPhotoAtIndex(*index, error) : picker->userPickPhoto(w[1].text, error);
    if (!ok) return fail("the photo " + q(w[1].text) + " was not picked: " + error);
    return done();
}

Result photoAccess(const std::vector<Word>& w) {
    // An unknown status name, or any word count but two, is refused.
    auto status = w.size() == 2 ? pf::photos::PhotoLibrary::authorizationStatusNamed(w[1].text) : std::nullopt;
    if (!status) return fail("photo-access needs not-determined, restricted, denied or authorized");
    pf::photos::PhotoLibrary::setAuthorizationStatus(*status);
    return done();
}

Result wait(const std::vector<Word>& w, const bool& interrupted) {
    if (w.size() != 2) return fail("wait needs a number of seconds");
    char* end = nullptr;
    // strtod must consume the whole word, so "2s", an empty word, "inf" and negative values are
    // refused; a quoted number is accepted here.
    double seconds = std::strtod(w[1].text.c_str(), &end);
    if (w[1].text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
        seconds > Driver::kMaxWaitSeconds)
        return fail("wait needs a number of seconds from 0 to " + std::to_string(static_cast<long>(Driver::kMaxWaitSeconds)) +
                    ", not " + q(w[1].text));
    // The main loop runs until the interrupt flag is set or the seconds pass, and the flag decides
    // the answer.
    pf::RunLoop::main().runUntil([&] { return interrupted; }, seconds);
    return interrupted ? fail("interrupted") : done();
}

// A number of seconds from 0 to the longest wait; nullopt for anything else.
std::optional<double> seconds(const Word& w) {
    char* end = nullptr;
    double s = std::strtod(w.text.c_str(), &end);
    if (w.quoted || w.text.empty() || *end != '\0' || !std::isfinite(s) || s < 0 || s > Driver::kMaxWaitSeconds)
        return std::nullopt;
    return s;
}

// Lets the program's clock run until the screen shows the text, at most
// the limit.
Result waitFor(const std::vector<Word>& w, const bool& interrupted) {
    if (w.size() < 2 || w.size() > 3) return fail("wait-for needs one \"text\" and may take a limit in seconds");
    double limit = Driver::kWaitForSeconds;
    if (w.size() == 3) {
        auto s = seconds(w[2]);
        if (!s)
            return fail("wait-for takes a limit from 0 to " +
                        std::to_string(static_cast<long>(Driver::kMaxWaitSeconds)) + " seconds, not " + q(w[2].text));
        limit = *s;
    }
    const std::string& want = w[1].text;
    auto shows = [&] { return findShown(screenText(), want, false) != std::string::npos; };
    // The text is checked once before running, so text already shown answers at once. When
    // runUntil ends early, the text is checked again to tell a match from an interrupt.
    if (shows() || pf::RunLoop::main().runUntil([&] { return interrupted || shows(); }, limit)) {
        if (shows()) return done();
        return fail("interrupted before the screen showed " + q(want));
    }
    std::ostringstream limitText;
    limitText << limit;
    return fail("the screen did not show " + q(want) + " within " + limitText.str() + " seconds; it reads:\n" +
                screenText());
}

// Which other programs the device has for the Open-in menu.
Result otherProgram(const std::vector<Word>& w) {
    // An unquoted none empties the list; a quoted "none" followed by endings names a program
    // called none.
    if (w.size() == 2 && !w[1].quoted && w[1].text == "none") {
        DocumentInteractionController::setOtherPrograms({});
        return done();
    }
    if (w.size() < 3 || w[1].text.empty())
        return fail("other-program needs a \"name\" and the file endings it opens (\"*\": all), or none");
    OtherProgram program{w[1].text, {}};
    for (std::size_t i = 2; i < w.size(); ++i) {
        std::string ending = w[i].text;
        // A leading dot is dropped, so .pdf and pdf are one ending; a lone "." leaves nothing and
        // is refused.
        if (!ending.empty() && ending[0] == '.') ending.erase(0, 1);
        if (ending.empty()) return fail("other-program: an empty file ending");
        program.fileExtensions.push_back(ending);
    }
    DocumentInteractionController::addOtherProgram(std::move(program));
    return done();
}

Result tapOutside(const std::vector<Word>& w) {
    if (w.size() != 1) return fail("tap-outside takes nothing after it");
    if (auto panel = alertUp()) return blockedByAlert(panel);
    if (!PopoverController::userTapOutside()) return fail("no popover is open");
    return done();
}

// shown true checks that the text is present, false that it is absent. Case counts, and through
// findShown the translation also counts as shown.
Result expect(const std::vector<Word>& w, bool shown) {
    if (w.size() != 2) return fail(w[0].text + " needs one \"text\"");
    std::string screen = screenText();
    bool found = findShown(screen, w[1].text, false) != std::string::npos;
    if (found == shown) return done();
    return fail(std::string(shown ? "the screen does not show " : "the screen shows ") + q(w[1].text) +
                "; it reads:\n" + screen);
}

}  // namespace

// Hands pf::Clock the present time as the start of its virtual clock.
void Driver::useVirtualClock() { pf::Clock::useVirtual(pf::Clock::now()); }

// An empty translator brings back the bundle's localized strings.
void Driver::setTranslator(Translator t) { translator() = std::move(t); }

// Settles for kSettleSeconds from now.
void Driver::settle() { settleUntil(pf::Clock::now() + kSettleSeconds); }

void Driver::settleUntil(double end) {
    // How long a look waits for another thread's result or a descriptor
    // before the program is looked at again.
    constexpr double kLookSeconds = 0.002;
    using RunResult = pf::RunLoop::RunResult;
    pf::RunLoop& loop = pf::RunLoop::main();
    for (;;) {
        // What is ready now, without waiting. A stop asked of the loop ends
        // the settle, as it ends any run of the loop.
        const RunResult result = loop.runMode(pf::kDefaultRunLoopMode, pf::Clock::now());
        if (result == RunResult::Stopped) return;
        // finishAll is the left operand of ||, so pending transitions are finished on every pass,
        // even when the loop handled something.
        bool served = result == RunResult::Handled;
        served = PendingTransition::finishAll() || served;
        // The deadline is checked after serving, so work that falls due at the end is served once
        // more.
        if (pf::Clock::now() >= end) return;
        if (served) continue;
        // Settling ends early only when the other threads are idle until end and the main loop has
        // nothing due before it.
        const bool othersIdle = pf::detail::othersIdleUntil(end);
        if (othersIdle && !loop.hasWorkBefore(end)) return;
        // The main loop's own timer is waited for in one go; another
        // thread's work is looked at again and again, as it may end
        // without a word to the main loop.
        if (loop.runMode(pf::kDefaultRunLoopMode, othersIdle ? end : std::min(end, pf::Clock::now() + kLookSeconds)) ==
            RunResult::Stopped)
            return;
    }
}

// True only for a well-formed line whose first word is an unquoted type, while the keyboard's
// holder is a TextField with secure entry; a broken line answers false.
bool Driver::typesIntoSecretField(const std::string& line) {
    std::string error;
    auto words = tokenize(line, error);
    if (!words || words->empty() || words->front().quoted || words->front().text != "type") return false;
    auto* f = dynamic_cast<TextField*>(keyboardHolder());
    return f && f->inputTraits().secureTextEntry;
}

std::string Driver::helpText() {
    return "tap \"Label\" [row ROW]                a button (by its title or name), the back\n"
           "                                     button, or a field (label or placeholder)\n"
           "tap field N                          the N-th field on screen, from 1\n"
           "tap-row ROW                          a table row\n"
           "delete-row ROW                       swipe a row and delete it\n"
           "scroll up | scroll down              a page of the table\n"
           "scroll to ROW                        until that row is at the top\n"
           "type \"text\"                          into the keyboard's field (\\n: return)\n"
           "type-secret                          ask for a secret, unseen, and type it into\n"
           "                                     the secret field with the keyboard\n"
           "clear                                empty that field\n"
           "select START LENGTH                  select text in that field\n"
           "switch \"Label\" on|off                a switch\n"
           "alert \"Button\"                       answer the alert or action sheet\n"
           "back                                 the back button\n"
           "tab NAME                             choose a tab (from a pushed screen too)\n"
           "send | cancel | save-draft           the open composer\n"
           "device texts|mail|network on|off     what the device can do\n"
           "pick-photo \"Album/name.jpg\" | pick-photo N  a photo in the open photo picker\n"
           "photo-access STATUS                  not-determined|restricted|denied|authorized\n"
           "wait SECONDS                         let the clock run\n"
           "wait-for \"text\" [SECONDS]            let it run until the screen shows the text\n"
           "other-program \"Name\" EXT... | none   programs that open files (the Open-in menu)\n"
           "tap-outside                          close the open popover\n"
           "dump                                 show the screen\n"
           "expect \"text\" | expect-not \"text\"    check the screen\n"
           "quit | exit                          end (a script too)\n"
           "\n"
           "The screen shows each table row as [S.R]: section S and row R, both from 0.\n"
           "A ROW is \"text\" (any text in the row), S R (the row shown as [S.R]), or N:\n"
           "the N-th row down the table, from 1, when no row reads N. Rows out of view\n"
           "(\"(12 more rows below)\") are scrolled to. While an alert is up, only the\n"
           "alert takes taps. Quoted texts take \\\" \\\\ \\n and \\t; # starts a comment.\n";
}

// Must run on the main thread. Empty and comment-only lines succeed without any settling.
Driver::Result Driver::execute(const std::string& line) {
    assert(pf::isMainThread());
    std::string error;
    auto words = tokenize(line, error);
    if (!words) return fail(error);
    if (words->empty()) return done();
    Result r;
    const std::string& name = words->front().text;
    bool acts = true;
    // An interrupt asked before this command began was for another.
    interrupted_ = false;
    // What the last command left to settle runs before this one acts, as
    // it would have before that command answered.
    const bool onlyLooks = name == "wait" || name == "wait-for" || name == "dump" || name == "expect" ||
                           name == "expect-not" || name == "help" || name == "quit" || name == "exit";
    // Acting commands first finish the settle the last command left pending. Looking commands
    // leave settleEnds_ as it is for the next acting command.
    if (!onlyLooks) {
        if (settleEnds_ > pf::Clock::now()) settleUntil(settleEnds_);
        settleEnds_ = 0;
    }
    if (words->front().quoted) {
        r = fail("a line starts with a command, not with quoted text");
        acts = false;
    } else if (name == "tap") {
        r = tap(*words);
    } else if (name == "tap-row") {
        r = tapRow(*words, false);
    } else if (name == "delete-row") {
        r = tapRow(*words, true);
    } else if (name == "type") {
        r = type(*words);
    } else if (name == "clear") {
        r = clear(*words);
    } else if (name == "select") {
        r = selectText(*words);
    } else if (name == "switch") {
        r = switchTo(*words);
    } else if (name == "alert") {
        r = alert(*words);
    } else if (name == "back") {
        r = back(*words);
    } else if (name == "tab") {
        r = tab(*words);
    } else if (name == "scroll") {
        r = scroll(*words);
    } else if (name == "type-secret") {
        r = typeSecret(*words, secretReader_, interrupted_);
    } else if (name == "send" || name == "cancel" || name == "save-draft") {
        r = composer(*words);
    } else if (name == "device") {
        r = device(*words);
    } else if (name == "other-program") {
        r = otherProgram(*words);
    } else if (name == "tap-outside") {
        r = tapOutside(*words);
    } else if (name == "pick-photo") {
        r = pickPhoto(*words);
    } else if (name == "photo-access") {
        r = photoAccess(*words);
    } else {
        acts = false;
        if (name == "wait") r = wait(*words, interrupted_);
        else if (name == "wait-for") r = waitFor(*words, interrupted_);
        else if (name == "dump") r = words->size() == 1 ? done(screenText()) : fail("dump takes nothing after it");
        else if (name == "expect") r = expect(*words, true);
        else if (name == "expect-not") r = expect(*words, false);
        else if (name == "help") r = done(helpText());
        else if (name == "quit" || name == "exit") {
            r = words->size() == 1 ? done() : fail(name + " takes nothing after it");
            // quit is set only when the quit or exit line was well formed.
            r.quit = r.ok;
        }
        else r = fail("unknown command " + q(name) + " (help lists the commands)");
    }
    // Looking commands, lines that start with quoted text and unknown commands do not settle
    // afterwards. With answersEarly_, only kAnswerSeconds are settled now, and the rest up to
    // kSettleSeconds is kept in settleEnds_ for the next acting command.
    if (acts) {
        const double now = pf::Clock::now();
        if (answersEarly_) {
            settleEnds_ = now + kSettleSeconds;
            settleUntil(now + kAnswerSeconds);
        } else {
            settleUntil(now + kSettleSeconds);
        }
    }
    return r;
}

namespace {

// The next line of a script, without its end: LF, CR LF, CR CR LF, or CR
// alone, as the readers of sheets and cards take them. False at the end.
bool nextScriptLine(std::istream& in, std::string& line) {
    // With these rules, "a\r\r\nb" gives a and then b, while "a\r\rb" gives a, an empty line, and
    // then b.
    line.clear();
    bool any = false;
    for (std::istream::int_type c = in.get(); c != std::istream::traits_type::eof(); c = in.get()) {
        any = true;
        if (c == '\n') return true;
        if (c == '\r') {
            if (in.peek() == '\n') {
                in.get();
            } else if (in.peek() == '\r') {
                in.get();
                // CR CR LF is one end; a CR not followed by LF ends a line
                // of its own.
                if (in.peek() == '\n') in.get();
                else in.unget();
            }
            return true;
        }
        line += static_cast<char>(c);
    }
    // A last line without an ending still counts; an empty stream gives false at once.
    return any;
}

}  // namespace

// Settles first, so the script starts on a screen at rest. The number counts every line, blank and
// comment lines too.
int Driver::runScript(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err) {
    settle();
    std::string line;
    for (int number = 1; nextScriptLine(in, line); ++number) {
        // An editor's byte-order mark is no part of the first command.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        // The first failing line stops the script with name:number and the reason on err, and
        // runScript returns 1; otherwise it returns 0.
        Result r = execute(line);
        if (!r.ok) {
            // The reason may quote the line: shown as the screens show text.
            err << ScreenDescriber::terminalSafe(name) << ":" << number << ": "
                << ScreenDescriber::terminalSafe(r.output) << (r.output.empty() || r.output.back() != '\n' ? "\n" : "");
            return 1;
        }
        // Output is flushed after each command, so a reader sees it as the script runs.
        if (!r.output.empty()) out << ScreenDescriber::terminalSafe(r.output) << std::flush;
        // The output's reader has gone: the script ends as at its end.
        if (!out) break;
        if (r.quit) break;
    }
    return 0;
}

}  // namespace pf::ui
