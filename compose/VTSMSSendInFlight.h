#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "sms/VTSMSServiceAccount.h"

// The rows whose message is on its way: one row sent through an account or
// the composer, or the window of rows one composer covers. The send screens
// store it (VTSMSSendRecords) before the first request of the rows goes out
// or the composer is shown, and remove it once the rows' outcome is
// recorded. Whatever the store holds of it after a crash or a kill is
// therefore a message that may have been sent: it is never sent again.
//
// Each number carries the state the account reported for it; a number
// whose outcome was never reported is InFlight.
class VTSMSSendInFlight : public pf::Archivable {
public:
    enum NumberState : std::int32_t {
        InFlight = 0,   // its request may be on its way, or its composer on screen
        Accepted = 1,   // the service took it, or the user sent the composer
        Refused = 2,    // the service refused it
        NotSent = 3,    // it certainly did not go out
        MaybeSent = 4,  // it may have gone out; nothing said what became of it
    };

    std::int32_t row = 0;       // the first row
    std::int32_t rowCount = 1;  // the rows covered, duplicates of a window included
    std::string serviceName;    // the account's server; "" for the composer
    std::vector<std::string> numbers;
    std::vector<std::int32_t> states;      // per number
    std::vector<std::string> errorCodes;   // per number: the error's code as "%d"; "" without one
    std::vector<std::string> errorMessages;  // per number: the error's description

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
    // Puts the numbers at `indices` in flight again (a retry).
    void setInFlight(const std::vector<std::size_t>& indices);
    // Numbers whose state is InFlight become MaybeSent: what a process that
    // ended with the record stored leaves of them.
    void markUnknownOutcomes();

    // The indices of the numbers that certainly did not get the message and
    // may be tried again.
    std::vector<std::size_t> retryableIndices() const;

    // The outcome of the rows, from their numbers: 1 when every number got
    // the message, else 2 with the error of the number that decides (one
    // that may have been sent, else one that failed in transport, else one
    // that was refused).
    struct Result {
        std::int32_t code = 1;
        std::string errorCode;
        std::string errorMessage;
    };
    Result result() const;

    // The message a row gets when its message may have been sent.
    static std::string mayHaveBeenSentMessage(const std::string& cause);

    std::string archiveClassName() const override { return "VTSMSSendInFlight"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;

private:
    void setNumber(std::size_t index, NumberState state, const pf::Error& error);
    NumberState stateAt(std::size_t index) const;
};
