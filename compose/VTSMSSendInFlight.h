#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "sms/VTSMSServiceAccount.h"

// The rows whose message is on its way: one row sent through an account or
// the composer, or the window of rows one composer covers. The send screens
// store it (VTSMSSendRecords) before anything of the rows goes out, and
// remove it once the rows' outcome is recorded.
//
// Each number carries its own state. Through an account the numbers of a row
// go one at a time: every number is NotSent until it is its turn, is stored
// InFlight before its request goes out, and gets the state the account
// reported after. Through the composer every number of the window is
// InFlight while the composer is up. Whatever the store holds after a crash
// or a kill therefore tells the numbers that may have been sent (InFlight:
// never sent again) from those that certainly were not (NotSent: a resume
// sends them).
class VTSMSSendInFlight : public pf::Archivable {
public:
    enum NumberState : std::int32_t {
        InFlight = 0,   // its request may be on its way, or its composer on screen
        Accepted = 1,   // the service took it, or the user sent the composer
        Refused = 2,    // the service refused it
        NotSent = 3,    // it certainly did not go out
        MaybeSent = 4,  // it may have gone out; nothing said what became of it
    };

    // The most of a cause (a service's or the network's text) a number
    // keeps, in UTF-16 units: a reply may quote a whole page or a header of
    // any length, and what is stored, shown and reported stays readable.
    // Longer ones are cut and end with pf::kCutMark.
    static constexpr std::size_t kMaxCauseLength = 1000;

    std::int32_t row = 0;       // the first row
    std::int32_t rowCount = 1;  // the rows covered, duplicates of a window included
    std::string serviceName;    // the account's server; "" for the composer
    // Per row covered, its recipient id (-1 for none), so the outcome can be
    // put on its recipient even when the batch can no longer be read.
    std::vector<std::int64_t> contactIds;
    std::vector<std::string> numbers;
    std::vector<std::int32_t> states;      // per number
    std::vector<std::string> errorCodes;   // per number: the error's code as "%d"; "" without one
    std::vector<std::string> errorMessages;  // per number: the error's description
    // Through the composer: the clock's date (seconds since 1970) when the
    // record was made, before its composer came on screen; 0 when not known
    // (a record an earlier version stored). The outbox's messages from then
    // on may be the composer's (VTSMSSendViewController::loadPhonenumbers).
    double presentedAt = 0;

    VTSMSSendInFlight() = default;
    // `numbers` of `rowCount` rows from `row` on, every one in flight.
    VTSMSSendInFlight(std::int32_t row, std::int32_t rowCount, std::string serviceName,
                      std::vector<std::string> numbers);

    // Takes the account's reports of a send of the numbers at `indices`
    // (in that order) into their states.
    void takeReports(const std::vector<std::size_t>& indices,
                     const std::vector<VTSMSServiceAccount::NumberReport>& reports);
    // Sets every number to `state`.
    void setAll(NumberState state);
    // Sets one number to `state` with `error` (its cause; may be empty; its
    // description kept to kMaxCauseLength).
    void setNumber(std::size_t index, NumberState state, const pf::Error& error);
    // Puts the numbers at `indices` in flight again (a retry).
    void setInFlight(const std::vector<std::size_t>& indices);
    // Numbers whose state is InFlight become MaybeSent: what a process that
    // ended with the record stored leaves of them.
    void markUnknownOutcomes();

    // The indices of the numbers that certainly did not get the message and
    // may be tried again.
    std::vector<std::size_t> retryableIndices() const;

    // Whether the record is whole: a row and a row count that can be, and a
    // known state, code and message for every number. One that is not was
    // damaged in the store and says nothing that can be trusted.
    bool isWhole() const;

    // The outcome of the rows, from their numbers: 1 when every number got
    // the message, else 2 with the error code of the number that decides
    // (one that may have been sent, else one that was not sent, else one
    // that was refused). The message is a sentence: the cause, then what
    // became of the message ("The request timed out. The message may have
    // been sent."). For one row of several numbers it names each number that
    // did not get the message with what became of it.
    struct Result {
        std::int32_t code = 1;
        std::string errorCode;
        std::string errorMessage;
    };
    Result result() const;

    // The message a row gets when its message may have been sent, or
    // certainly was not, after `cause` (may be empty).
    static std::string mayHaveBeenSentMessage(const std::string& cause);
    static std::string notSentMessage(const std::string& cause);
    // Whether a row's result message says that its message may have been
    // sent, or was partly sent (the service took some of its parts): either
    // way it may have reached its numbers. In any language the program
    // ships, or in the user's revised wording: a report keeps its outcomes
    // whatever language wrote it and whatever language reads it. Any
    // thread.
    static bool saysMayHaveBeenSent(std::string_view message);
    // Whether it says that the message was partly sent.
    static bool saysPartlySent(std::string_view message);

    std::string archiveClassName() const override { return "VTSMSSendInFlight"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;

private:
    NumberState stateAt(std::size_t index) const;
    // What became of number `index`, as a sentence.
    std::string messageOf(std::size_t index) const;
};
