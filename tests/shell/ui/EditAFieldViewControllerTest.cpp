/*
 * These tests drive EditAFieldViewController as it is pushed above a one-row Caller table on a
 * RotationNavigationController. Each test opens the editor on a fresh FieldObject and acts on its
 * text field, text view, date field or table, then saves or cancels. It then checks the field's
 * stringValue and fieldNo, which screen is on top, and whether the caller's table was asked to
 * reload. Cases are tables of structs run in one loop, and each case opens a new editor on the
 * same navigation. Other tests cover number ranges, the table shape for each type, choice marks,
 * rotation, reading decimals in the POSIX locale, and the delegate that a modal editor asks.
 */
#include <clocale>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Unicode.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "shell/ui/EditAFieldViewController.h"
#include "shell/ui/RotationNavigationController.h"

using Editor = EditAFieldViewController;
using pf::ui::IndexPath;
using pf::ui::KeyboardType;
using pf::ui::TableViewCellAccessoryType;
using tabulink::test::ShellUiTest;

namespace {

// The screen beneath the editor: a table whose reload the editor asks for.
class Caller : public pf::ui::TableViewController {
public:
    // One row and a plain cell are enough to give the editor a table whose reload it can ask for.
    int numberOfRowsInSection(pf::ui::TableView&, int) override { return 1; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView&, const IndexPath&) override {
        return std::make_shared<pf::ui::TableViewCell>();
    }
};

// Each validity check sets the same message and returns whatever answer holds; done and cancelled
// count the callbacks.
class RecordingEditDelegate : public EditAFieldDelegate {
public:
    int fieldValueIsValid(std::string& message) override {
        message = "Are you sure?";
        return answer;
    }
    void editAFieldDone() override { ++done; }
    void editAFieldCancel() override { ++cancelled; }
    int answer = EditAFieldDelegate::kValid;
    int done = 0;
    int cancelled = 0;
};

// A date that fails to parse is reported as a test failure, and a default Date is returned so the
// case runs on.
pf::Date parse(const char* pattern, const char* text) {
    auto d = pf::DateFormatter(pattern).dateFromString(text);
    EXPECT_TRUE(d) << text;
    return d.value_or(pf::Date{});
}

// The user replaces whatever the field shows with `text`.
void typeInto(pf::ui::TextField& field, const std::string& text) {
    // The editor must already have focused the field. The range runs from 0 over the whole text,
    // measured in UTF-16 units.
    ASSERT_TRUE(field.isFirstResponder());
    field.replaceText({0, pf::utf16Length(field.text())}, text);
}

class EditorTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        // The caller is the root, so after a save or cancel it is back on top; the window is kept
        // so it lives for the whole test.
        nav = std::make_shared<RotationNavigationController>(caller);
        window = show(nav);
    }

    std::shared_ptr<Editor> open(int type, const std::string& value,
                                 std::vector<std::shared_ptr<SelectionObject>> details = {}) {
        field = std::make_shared<FieldObject>();
        // The field number is not zero, so a Cancel that sets it to 0 can be seen, and a Save that
        // keeps it can be checked.
        field->fieldNo = 7;
        field->fieldType = type;
        field->fieldName = "Amount";
        field->stringValue = value;
        field->tipMessage = "A tip";
        auto editor = Editor::create(pf::ui::TableViewStyle::Grouped);
        editor->setField(field);
        editor->setDetails(std::move(details));
        editor->setTitle("Edit");
        nav->pushViewController(editor, false);
        // The editor is pushed without animation and the loop is spun, so its fields are on screen
        // and focused before a test types.
        spin();
        return editor;
    }

    std::shared_ptr<Caller> caller = std::make_shared<Caller>();
    std::shared_ptr<RotationNavigationController> nav;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<FieldObject> field;
};

// Each key differs from its title: the table shows the title, and Save stores the key.
std::vector<std::shared_ptr<SelectionObject>> mapChoices() {
    return {std::make_shared<SelectionObject>("apple", "Apple Maps"),
            std::make_shared<SelectionObject>("google", "Google Maps")};
}

}  // namespace

// Some cases stand out: a decimal opens empty even when its value is 5.25, and empty text saves
// 0.00. A decimal saves with two places, and text that is no number saves 0.00. Tapping None
// clears a date. A choice stores the key of the tapped row. An unknown type (42) keeps its old
// value.
TEST_F(EditorTest, SavesEveryFieldType) {
    const struct {
        const char* name;
        int type;
        std::string value;
        std::function<void(Editor&)> act;
        std::string saved;
        std::optional<KeyboardType> keyboard;
    } cases[] = {
        {"text line", Editor::kTypeText, "old", [](Editor& e) { typeInto(*e.textField(), "Hello"); }, "Hello",
         KeyboardType::Default},
        {"several lines", Editor::kTypeMultiLineText, "a",
         [](Editor& e) { e.textView()->replaceText({0, 1}, "line one\nline two"); }, "line one\nline two",
         std::nullopt},
        {"digits", Editor::kTypeDigits, "123", [](Editor& e) { typeInto(*e.textField(), "1234"); }, "1234",
         KeyboardType::NumberPad},
        {"number: opens with the value", Editor::kTypeNumber, "3",
         [](Editor& e) {
             // A number field opens showing its value, unlike the decimal case below.
             EXPECT_EQ(e.textField()->text(), "3");
             typeInto(*e.textField(), "7");
         },
         "7", KeyboardType::NumberPad},
        {"decimal left empty", Editor::kTypeDecimal, "5.25", [](Editor& e) { EXPECT_EQ(e.textField()->text(), ""); },
         "0.00", KeyboardType::NumbersAndPunctuation},
        {"decimal", Editor::kTypeDecimal, "", [](Editor& e) { typeInto(*e.textField(), "1.5"); }, "1.50",
         KeyboardType::NumbersAndPunctuation},
        {"decimal with grouping", Editor::kTypeDecimal2, "", [](Editor& e) { typeInto(*e.textField(), "1,234.5"); },
         "1234.50", KeyboardType::NumbersAndPunctuation},
        {"decimal that is no number", Editor::kTypeDecimal, "", [](Editor& e) { typeInto(*e.textField(), "12abc"); },
         "0.00", std::nullopt},
        {"web address", Editor::kTypeURL, "", [](Editor& e) { typeInto(*e.textField(), "example.com"); },
         "example.com", KeyboardType::URL},
        {"e-mail address", Editor::kTypeEmail, "", [](Editor& e) { typeInto(*e.textField(), "a@b.c"); }, "a@b.c",
         KeyboardType::EmailAddress},
        {"phone number", Editor::kTypePhone, "", [](Editor& e) { typeInto(*e.textField(), "+4711"); }, "+4711",
         KeyboardType::PhonePad},
        {"date kept", Editor::kTypeDate, "20240305",
         [](Editor& e) { EXPECT_EQ(e.dateField()->date(), parse("yyyyMMdd", "20240305")); }, "20240305",
         std::nullopt},
        {"date set to none", Editor::kTypeDate, "20240305",
         [](Editor& e) { ASSERT_TRUE(e.tableView()->tapRow({0, 0})); }, "", std::nullopt},
        {"date picked", Editor::kTypeDate, "",
         [](Editor& e) {
             // Picking a date also fills the text field, so the pick shows in text.
             e.dateField()->pick(parse("yyyyMMdd", "20231224"));
             EXPECT_FALSE(e.textField()->text().empty());
         },
         "20231224", std::nullopt},
        {"time kept", Editor::kTypeTime, "134501", {}, "134501", std::nullopt},
        {"duration picked", Editor::kTypeDuration, "",
         [](Editor& e) {
             // A duration without a value opens at 00:00, with row 0 0 ("None") as the last row
             // touched.
             EXPECT_EQ(e.dateField()->date(), parse("HHmm", "0000"));
             EXPECT_EQ(e.lastIndexPath(), (IndexPath{0, 0}));
             // Picking 1:05 shows hours without padding, moves the last row to 0 1, and saves as
             // HHmm, "0105".
             e.dateField()->pick(parse("HHmm", "0105"));
             EXPECT_EQ(e.textField()->text(), "1:05");
             EXPECT_EQ(e.lastIndexPath(), (IndexPath{0, 1}));
         },
         "0105", std::nullopt},
        {"choice", Editor::kTypeChoice, "google", [](Editor& e) { ASSERT_TRUE(e.tableView()->tapRow({0, 0})); },
         "apple", std::nullopt},
        {"unknown type stores nothing", 42, "kept", [](Editor& e) { typeInto(*e.textField(), "x"); }, "kept",
         KeyboardType::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the choice case gets a list; the decltype gives the others an empty vector of the
        // same type.
        auto editor = open(c.type, c.value, c.type == Editor::kTypeChoice ? mapChoices() : decltype(mapChoices()){});
        // The keyboard is checked only where a case names one. Multi-line text, for example, has a
        // text view instead.
        if (c.keyboard) {
            EXPECT_EQ(editor->textField()->inputTraits().keyboardType, *c.keyboard);
        }
        if (c.act) c.act(*editor);
        editor->navigationItem().rightBarButtonItem->tap();  // Save
        EXPECT_EQ(field->stringValue, c.saved);
        EXPECT_EQ(field->fieldNo, 7);
        // Save pops the editor and marks the caller's table for reload.
        EXPECT_EQ(nav->topViewController(), caller);
        EXPECT_TRUE(caller->tableView()->needsReload());
        // One more turn of the loop lets the pop finish before the next case pushes.
        spin(1);
    }
}

// A number field takes only a finite number in its range; anything else is
// refused with a message saying what is wanted, and the editor stays.
TEST_F(EditorTest, ANumberFieldTakesOnlyAFiniteNumberInItsRange) {
    using Range = FieldObject::NumberRange;
    // The third member, as the messages show, asks for a whole number: the seconds range takes
    // 7.5, and the range of at least 1 refuses 2.5.
    const Range seconds{0, 86400, false};
    const Range atLeastOne{1, std::nullopt, true};
    // Blanks around a number are trimmed, and an accepted number is saved as typed, not
    // reformatted. "1e999" and "inf" are not finite, and a comma is not a decimal point. Without a
    // range, any finite number passes, negatives included.
    const struct {
        const char* typed;
        std::optional<Range> range;
        std::optional<std::string> saved;  // nullopt: refused
        const char* message;
    } cases[] = {
        {"7.5", seconds, "7.5", nullptr},
        {" 12 ", seconds, "12", nullptr},
        {"0", seconds, "0", nullptr},
        {"86400", seconds, "86400", nullptr},
        {"-1", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"86401", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"1e999", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"inf", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"nan", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"5 seconds", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"2,5", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"", seconds, std::nullopt, "Please enter a number from 0 to 86400."},
        {"1", atLeastOne, "1", nullptr},
        {"250", atLeastOne, "250", nullptr},
        {"0", atLeastOne, std::nullopt, "Please enter a whole number of 1 or more."},
        {"2.5", atLeastOne, std::nullopt, "Please enter a whole number of 1 or more."},
        {"-3", atLeastOne, std::nullopt, "Please enter a whole number of 1 or more."},
        {"abc", std::nullopt, std::nullopt, "Please enter a number."},
        {"-3.25", std::nullopt, "-3.25", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        auto editor = open(Editor::kTypeNumber, "3");
        // The range is set after the editor opens, so it is read when Save is tapped.
        field->numberRange = c.range;
        typeInto(*editor->textField(), c.typed);
        editor->navigationItem().rightBarButtonItem->tap();  // Save
        spin();
        if (c.saved) {
            EXPECT_EQ(field->stringValue, *c.saved);
            EXPECT_EQ(nav->topViewController(), caller);
            EXPECT_FALSE(pf::ui::AlertStack::shared().top());
        } else {
            EXPECT_EQ(field->stringValue, "3");
            EXPECT_EQ(nav->topViewController(), editor);
            auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(pf::ui::AlertStack::shared().top());
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), c.message);
            alert->tapButton(0);
            spin();
            nav->popViewController(false);
        }
        spin(1);
    }
}

// Cancel drops the typed text and sets the field number to 0, yet it still asks the caller to
// reload.
TEST_F(EditorTest, CancelLeavesTheValueAndClearsTheFieldNumber) {
    auto editor = open(Editor::kTypeText, "old");
    typeInto(*editor->textField(), "new");
    ASSERT_TRUE(editor->navigationItem().leftBarButtonItem->tap());
    EXPECT_EQ(field->fieldNo, 0);
    EXPECT_EQ(field->stringValue, "old");
    EXPECT_EQ(nav->topViewController(), caller);
    EXPECT_TRUE(caller->tableView()->needsReload());
}

// Dates and durations have two sections: a None row and a value row, then a 200-point picker row.
// Their tip moves to the second section's footer, and their text field is disabled. A choice has
// one row per choice.
TEST_F(EditorTest, TableShapePerType) {
    const struct {
        const char* name;
        int type;
        int sections;
        int rowsInFirst;
        double firstRowHeight;
        int tipSection;
    } cases[] = {
        {"text", Editor::kTypeText, 1, 1, 40, 0},
        {"several lines", Editor::kTypeMultiLineText, 1, 1, 200, 0},
        {"date", Editor::kTypeDate, 2, 2, 40, 1},
        {"duration", Editor::kTypeDuration, 2, 2, 40, 1},
        {"choice", Editor::kTypeChoice, 1, 2, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = open(c.type, "", mapChoices());
        auto table = editor->tableView();
        EXPECT_EQ(table->numberOfSections(), c.sections);
        EXPECT_EQ(table->numberOfRowsInSection(0), c.rowsInFirst);
        EXPECT_DOUBLE_EQ(table->rectForRow({0, 0}).height(), c.firstRowHeight);
        EXPECT_EQ(table->titleForFooterInSection(c.tipSection), "A tip");
        if (c.tipSection == 1) {
            EXPECT_EQ(table->titleForFooterInSection(0), "");
            EXPECT_DOUBLE_EQ(table->rectForRow({1, 0}).height(), 200);
            EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "None");
            EXPECT_FALSE(editor->textField()->isEnabled());
        }
        // Cancel pops the editor, so the next case pushes onto the caller again.
        editor->cancel();
        spin(1);
    }
}

TEST_F(EditorTest, AChoiceIsMarkedWhateverTheLetterCase) {
    // "GOOGLE" marks the google row, so keys are compared whatever their letter case; a tap then
    // moves the single checkmark.
    auto editor = open(Editor::kTypeChoice, "GOOGLE", mapChoices());
    auto table = editor->tableView();
    EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "Apple Maps");
    EXPECT_EQ(table->cellForRow({0, 0})->accessoryType(), TableViewCellAccessoryType::None);
    EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(), TableViewCellAccessoryType::Checkmark);
    ASSERT_TRUE(table->tapRow({0, 0}));
    EXPECT_EQ(table->cellForRow({0, 0})->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(), TableViewCellAccessoryType::None);
}

TEST_F(EditorTest, AChoiceWithAnEmptyListSavesWithoutHarm) {
    auto editor = open(Editor::kTypeChoice, "google");
    // With no choices there are no rows, and Save keeps the old value and still pops the editor.
    EXPECT_EQ(editor->tableView()->numberOfRowsInSection(0), 0);
    editor->save();
    EXPECT_EQ(field->stringValue, "google");
    EXPECT_EQ(nav->topViewController(), caller);
}

TEST_F(EditorTest, DatesSurviveARotation) {
    auto editor = open(Editor::kTypeDate, "20240305");
    // After the turn to landscape, the rows, the date row's checkmark and the date field's place
    // in the picker cell are all as before, and Save keeps the date.
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft);
    spin(1);
    auto table = editor->tableView();
    EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "None");
    EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(editor->dateField()->superview(), table->cellForRow({1, 0})->contentView().get());
    editor->save();
    EXPECT_EQ(field->stringValue, "20240305");
}

TEST_F(EditorTest, DecimalTextIsReadInThePosixLocale) {
    pf::Device::shared().setLocale("de_DE");
    // The pointer from setlocale can be overwritten by the next call, so its text is copied at
    // once and restored after the save.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    // Where the German locale is missing, this call changes nothing and the test still runs in the
    // old locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed: a comma locale for the C library too
    auto editor = open(Editor::kTypeDecimal, "");
    typeInto(*editor->textField(), "2.5");
    editor->save();
    std::setlocale(LC_NUMERIC, saved.c_str());
    // "2.5" is read with a point even when both the device and the C library use a comma, so it
    // becomes 2.50.
    EXPECT_EQ(field->stringValue, "2.50");
}

TEST_F(EditorTest, AModalEditorAsksItsDelegate) {
    auto delegate = std::make_shared<RecordingEditDelegate>();
    auto editor = open(Editor::kTypeText, "old");
    editor->setIsModal(true);
    editor->setDelegate(delegate);
    auto& alerts = pf::ui::AlertStack::shared();

    // kInvalid gives a one-button alert carrying the delegate's message; the editor stays and done
    // is not called.
    delegate->answer = EditAFieldDelegate::kInvalid;
    editor->save();
    auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(alerts.top());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Are you sure?");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    ASSERT_TRUE(alert->tapButton(0));
    spin(1);
    EXPECT_EQ(delegate->done, 0);
    EXPECT_EQ(nav->topViewController(), editor);  // stays

    // kAskUser gives an alert with the editor's ask tag, and only "Yes" leads to done.
    delegate->answer = EditAFieldDelegate::kAskUser;
    editor->save();
    alert = std::dynamic_pointer_cast<pf::ui::AlertView>(alerts.top());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), Editor::kAskAlertTag);
    ASSERT_TRUE(alert->tapButton(alert->indexOfButton("Yes")));
    spin(1);
    EXPECT_EQ(delegate->done, 1);

    // kValid calls done at once with no alert.
    delegate->answer = EditAFieldDelegate::kValid;
    editor->save();
    EXPECT_EQ(delegate->done, 2);
    // Unlike a pushed editor, a modal one stays on top after done and cancel, and Cancel leaves
    // the field number at 7.
    editor->cancel();
    EXPECT_EQ(delegate->cancelled, 1);
    EXPECT_EQ(field->fieldNo, 7);
    EXPECT_EQ(nav->topViewController(), editor);
}
