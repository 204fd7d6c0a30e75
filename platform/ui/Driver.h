#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScreenDescriber.h"

namespace pf::ui {

// Acts for the user on what the screen shows (ScreenDescriber), one command
// a line, as scripts, the terminal prompt and tests give them:
//
//   tap "Label" [row ROW]                 a button or bar button (by title,
//                                         accessibility label or image name),
//                                         the back button (by its title), or
//                                         a field (by label or placeholder);
//                                         the row narrows it down
//   tap field N                           the N-th field on screen (from 1)
//   tap-row ROW                           a table row
//   delete-row ROW                        swipe a row and tap Delete
//   scroll up | down                      a page of the table on screen
//   scroll to ROW                         until that row is at the top
//   type "text"                           into the field that has the keyboard
//                                         ("\n" is the return key in a field)
//   type-secret                           asks for a secret and types it,
//                                         unseen, into the secret field that
//                                         has the keyboard (at a terminal only)
//   clear                                 empties that field
//   select START LENGTH                   selects text in that field (UTF-16
//                                         units, as the platform counts)
//   switch "Label" on|off                 the switch of that row (or next to that text)
//   alert "Button"                        a button of the alert or action sheet
//   back                                  the navigation bar's back button
//   tab NAME                              a tab of the tab bar (from a pushed
//                                         screen too, as a tap on the bar)
//   send | cancel | save-draft            the open message or mail composer
//   device texts|mail|network on|off      what the device can do: send text
//                                         messages, send mail, reach a network
//   pick-photo "Album/name.jpg" | pick-photo N
//                                         a photo in the open photo picker, presented
//                                         or in a popover (by name, or by number
//                                         from 1 in the picker's order)
//   photo-access STATUS                   the photo library's authorisation:
//                                         not-determined, restricted, denied, authorized
//   wait SECONDS                          lets the program's clock run
//   wait-for "text" [SECONDS]             lets it run until the screen shows the
//                                         text, failing after the limit
//                                         (kWaitForSeconds unless given)
//   other-program "Name" EXT... | none    the device's programs that open files
//                                         with those endings ("*": every file),
//                                         listed by the Open-in menu
//   tap-outside                           closes the popover shown last
//   dump                                  writes the screen
//   expect "text" | expect-not "text"     the screen shows (does not show) the text
//   quit | exit                           ends the script or the prompt
//   help                                  the list above
//
// A ROW is "text" (any text in it), S R (the row the screen shows as
// [S.R]: section S, row R, both from 0), or N, a lone number that no row
// reads: the N-th row down the table, from 1.
// Quoted texts take \" \\ \n and \t; "#" starts a comment outside quotes.
// Rows that are out of view are scrolled to, as a user would. While an
// alert is up, only the alert takes taps (and its fields the typing).
// A "text" matches what the screen shows, or the program's own English text
// that the screen shows translated (tab Settings finds "Einstellungen"), so
// a script runs in every language the program speaks.
// After every command that acts, the program runs until its screen is
// still, for kSettleSeconds of clock time at most: the work the command
// posted and the layout pass done, the threads it set to work waiting
// again, and no timer of the main loop due within kSettleSeconds (an
// animation's end, a delay the program takes) left to fire. Screen
// transitions (a push, a pop, a presentation) end at once, as if their
// animation had been watched: the next command meets the screen they lead
// to. Nothing is waited for once all that holds, so a command answers as
// soon as its screen is there. A driver that answers early (the prompt)
// returns once the screen is still or kAnswerSeconds have passed, and lets
// the rest of the settle run before its next command that acts.
// An interrupt (the prompt's Ctrl-C) ends the command's wait: wait, wait-for
// and type-secret's question then fail as interrupted, and the program goes
// on with whatever it was doing (a send).
//
// Thread safety: main thread only.
class Driver {
public:
    static constexpr double kSettleSeconds = 0.5;
    // How long a driver that answers early waits for a still screen.
    static constexpr double kAnswerSeconds = 0.05;
    static constexpr double kMaxWaitSeconds = 7 * 24 * 3600;
    // How long wait-for waits when the script gives no limit.
    static constexpr double kWaitForSeconds = 60;

    // Reads a secret typed at a terminal without echo, after writing
    // `prompt`; nullopt when none could be read.
    using SecretReader = std::function<std::optional<std::string>(const std::string& prompt)>;
    // The text the screens show for one of the program's own English texts.
    using Translator = std::function<std::string(const std::string& english)>;

    struct Result {
        bool ok = true;
        std::string output;  // dump's screen; the failure's reason otherwise
        bool quit = false;   // quit or exit: nothing after it runs
    };

    // Runs one line (a comment or blank line does nothing), then settles.
    Result execute(const std::string& line);

    // From now on commands answer early, as above: for a person at the
    // terminal, whose screen is drawn again when it changes afterwards.
    void setAnswersEarly(bool early) { answersEarly_ = early; }

    // Ends the wait of the command under way, as above (the command's own
    // run of the loop calls it); forgotten when the next command starts.
    void interrupt() { interrupted_ = true; }

    // Runs the lines of `in` in order, stopping at the first failure, which
    // goes to `err` as "<name>:<line>: <reason>", or at quit or exit. Output
    // of dump goes to `out`; nothing else writes the screen. Answers the exit
    // status: 0, or 1 after a failure. A line ends at LF, CR LF, CR CR LF or
    // CR alone, and a byte-order mark at the start is passed over. What goes
    // to `out` and `err` is safe to print on a terminal (ScreenDescriber::
    // terminalSafe). Once `out` fails (its reader has gone), the script ends
    // there as at its end.
    int runScript(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err);

    // Where type-secret reads; without one it fails, so that a secret is
    // never taken from the command stream.
    void setSecretReader(SecretReader reader) { secretReader_ = std::move(reader); }

    // How the program translates its texts, when it does more than the
    // bundle's strings tables (which are used without one). Set at the start.
    static void setTranslator(Translator translator);

    // Puts the program on the virtual clock, started at the present time,
    // so a "wait 15" costs no real time: for tests that ask for it. Scripts
    // and the prompt otherwise run on the real clock. Call before the
    // program starts any thread.
    static void useVirtualClock();
    // Runs the main loop until the screen is still, as above.
    static void settle();
    // Whether `line` types text into a secret field (the one that has the
    // keyboard now): such a line is not to be kept anywhere.
    static bool typesIntoSecretField(const std::string& line);
    // The command list, for help.
    static std::string helpText();

private:
    // Runs the main loop until the screen is still or the clock reaches `end`.
    static void settleUntil(double end);

    SecretReader secretReader_;
    bool answersEarly_ = false;
    double settleEnds_ = 0;  // where the settle of the last command that answered early ends
    bool interrupted_ = false;  // interrupt() was asked during the command under way
};

}  // namespace pf::ui
