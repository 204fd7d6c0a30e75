#include "compose/VTSMSSendInFlight.h"

#include <optional>

#include "core/util/Translate.h"
#include "platform/foundation/Strings.h"

namespace {

const bool registered = [] {
    pf::registerArchivableClass("VTSMSSendInFlight", [] { return std::make_shared<VTSMSSendInFlight>(); });
    return true;
}();

VTSMSSendInFlight::NumberState fromAccount(VTSMSServiceAccount::NumberState state) {
    using S = VTSMSServiceAccount::NumberState;
    switch (state) {
        case S::Accepted: return VTSMSSendInFlight::Accepted;
        case S::Refused: return VTSMSSendInFlight::Refused;
        case S::NotTried:
        case S::NotSent: return VTSMSSendInFlight::NotSent;
        case S::MaybeSent: return VTSMSSendInFlight::MaybeSent;
    }
    return VTSMSSendInFlight::MaybeSent;
}

}  // namespace

VTSMSSendInFlight::VTSMSSendInFlight(std::int32_t row, std::int32_t rowCount, std::string serviceName,
                                     std::vector<std::string> numbers)
    : row(row), rowCount(rowCount), serviceName(std::move(serviceName)), numbers(std::move(numbers)) {
    states.assign(this->numbers.size(), InFlight);
    errorCodes.assign(this->numbers.size(), "");
    errorMessages.assign(this->numbers.size(), "");
}

VTSMSSendInFlight::NumberState VTSMSSendInFlight::stateAt(std::size_t index) const {
    // A record read back from a damaged store may have short lists: what it
    // does not say is unknown.
    if (index >= states.size()) return MaybeSent;
    std::int32_t s = states[index];
    return s >= InFlight && s <= MaybeSent ? static_cast<NumberState>(s) : MaybeSent;
}

void VTSMSSendInFlight::setNumber(std::size_t index, NumberState state, const pf::Error& error) {
    if (index >= numbers.size()) return;
    states.resize(numbers.size(), InFlight);
    errorCodes.resize(numbers.size());
    errorMessages.resize(numbers.size());
    states[index] = state;
    errorCodes[index] = error ? std::to_string(error.code) : std::string();
    errorMessages[index] = error ? error.localizedDescription : std::string();
}

void VTSMSSendInFlight::takeReports(const std::vector<std::size_t>& indices,
                                    const std::vector<VTSMSServiceAccount::NumberReport>& reports) {
    for (std::size_t k = 0; k < indices.size(); ++k) {
        // A number the account gave no report for was never started.
        if (k < reports.size()) setNumber(indices[k], fromAccount(reports[k].state), reports[k].error);
        else setNumber(indices[k], NotSent, {});
    }
}

void VTSMSSendInFlight::setAll(NumberState state) {
    for (std::size_t i = 0; i < numbers.size(); ++i) setNumber(i, state, {});
}

void VTSMSSendInFlight::setInFlight(const std::vector<std::size_t>& indices) {
    for (std::size_t i : indices) setNumber(i, InFlight, {});
}

void VTSMSSendInFlight::markUnknownOutcomes() {
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (stateAt(i) == InFlight) setNumber(i, MaybeSent, {});
}

std::vector<std::size_t> VTSMSSendInFlight::retryableIndices() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (stateAt(i) == NotSent) out.push_back(i);
    return out;
}

std::string VTSMSSendInFlight::mayHaveBeenSentMessage(const std::string& cause) {
    const std::string note = tr("The message may have been sent.");
    if (cause.empty()) return note;
    // The service's own words may say so already.
    if (pf::findIgnoringCase(cause, "may have been sent") != std::string::npos) return cause;
    return cause + " " + note;
}

VTSMSSendInFlight::Result VTSMSSendInFlight::result() const {
    auto first = [this](NumberState state) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (stateAt(i) == state) return i;
        return std::nullopt;
    };
    auto at = [this](std::size_t i, std::string message) {
        return Result{2, i < errorCodes.size() ? errorCodes[i] : std::string(), std::move(message)};
    };
    auto messageAt = [this](std::size_t i) { return i < errorMessages.size() ? errorMessages[i] : std::string(); };
    if (auto i = first(InFlight)) return at(*i, mayHaveBeenSentMessage(messageAt(*i)));
    if (auto i = first(MaybeSent)) return at(*i, mayHaveBeenSentMessage(messageAt(*i)));
    if (auto i = first(NotSent)) {
        std::string m = messageAt(*i);
        return at(*i, m.empty() ? tr("The message was not sent.") : m);
    }
    if (auto i = first(Refused)) return at(*i, messageAt(*i));
    // Every number took it; a record without numbers has nothing to say.
    return numbers.empty() ? Result{2, "", tr("The message was not sent.")} : Result{};
}

void VTSMSSendInFlight::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeInteger("row", row);
    coder.encodeInteger("rowCount", rowCount);
    coder.encodeString("serviceName", serviceName);
    coder.encodeStrings("numbers", numbers);
    pf::Array s;
    for (std::int32_t v : states) s.emplace_back(v);
    coder.encodeValue("states", pf::Value(std::move(s)));
    coder.encodeStrings("errorCodes", errorCodes);
    coder.encodeStrings("errorMessages", errorMessages);
}

void VTSMSSendInFlight::initWithCoder(const pf::KeyedUnarchiver& coder) {
    row = coder.decodeInt("row");
    rowCount = coder.decodeInt("rowCount");
    serviceName = coder.decodeString("serviceName");
    numbers = coder.decodeStrings("numbers");
    states.clear();
    for (const pf::Value& v : coder.decodeValue("states").arrayValue()) states.push_back(v.intValue());
    errorCodes = coder.decodeStrings("errorCodes");
    errorMessages = coder.decodeStrings("errorMessages");
}
