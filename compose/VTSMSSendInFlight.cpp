#include "compose/VTSMSSendInFlight.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/util/MyTranslationHelper.h"
#include "core/util/Translate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"

namespace {

const bool registeredVTSMSSendInFlight = [] {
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

// The note a row's message gets when its message may have been sent, and
// the service's account of a message it took in part.
constexpr const char* kMayHaveBeenSentNote = trKey("The message may have been sent.");
constexpr const char* kPartlySentAccount =
    trKey("Partly sent: the service took %d of the message's %d parts and refused the others.");

// The words that open `text`: what stands before its first number.
std::string openingWords(const std::string& text) { return pf::trim(text.substr(0, text.find('%'))); }

// How a row's result says that its message may have reached its numbers, in
// every language the program ships: a report written in one language is
// sent again in another, and its rows must keep the outcomes they were
// written with. Kept as text keys (pf::textKey): a report written back by
// another program may hold the same words composed otherwise (decomposed
// accents, another case), and they still say the same.
struct ReachedWordings {
    std::vector<std::string> notes;    // "The message may have been sent."
    std::vector<std::string> partly;   // the opening words of a message partly sent
};

void addOnce(std::vector<std::string>& to, const std::string& text) {
    std::string key = pf::textKey(text);
    if (!key.empty() && std::find(to.begin(), to.end(), key) == to.end()) to.push_back(std::move(key));
}

// The shipped tables' wordings, read once for the bundle of the moment
// (again when it is pointed elsewhere); a row is checked for each.
std::shared_ptr<const ReachedWordings> shippedWordings() {
    static std::mutex mutex;
    static std::filesystem::path readFrom;
    static std::shared_ptr<const ReachedWordings> read;
    const std::filesystem::path resources = pf::Bundle::main().resourcesPath();
    std::lock_guard lock(mutex);
    if (read && readFrom == resources) return read;
    auto wordings = std::make_shared<ReachedWordings>();
    addOnce(wordings->notes, kMayHaveBeenSentNote);
    addOnce(wordings->partly, openingWords(kPartlySentAccount));
    const MyTranslationHelper& helper = MyTranslationHelper::shared();
    for (const std::string& language : pf::Bundle::main().localizations()) {
        addOnce(wordings->notes, helper.localizedStringForKey(kMayHaveBeenSentNote, language));
        addOnce(wordings->partly, openingWords(helper.localizedStringForKey(kPartlySentAccount, language)));
    }
    readFrom = resources;
    read = std::move(wordings);
    return read;
}

// Whether the text whose key is `key` holds the text `words` (in the
// interface's language, which the user may have revised).
bool holds(const std::string& key, const std::string& words) {
    const std::string wordsKey = pf::textKey(words);
    return !wordsKey.empty() && key.find(wordsKey) != std::string::npos;
}

bool holdsAnyOf(const std::string& key, const std::vector<std::string>& wordingKeys) {
    return std::any_of(wordingKeys.begin(), wordingKeys.end(),
                       [&key](const std::string& words) { return key.find(words) != std::string::npos; });
}

// Whether the text whose key is `key` says that its message was partly sent.
bool keySaysPartlySent(const std::string& key) {
    return holds(key, "partly sent") || holdsAnyOf(key, shippedWordings()->partly) ||
           holds(key, openingWords(tr(kPartlySentAccount)));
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
    errorMessages[index] =
        error ? pf::clipUtf16(error.localizedDescription, kMaxCauseLength, pf::kCutMark) : std::string();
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
    const std::string note = tr(kMayHaveBeenSentNote);
    if (pf::trim(cause).empty()) return note;
    // The cause may say so already, or say more: that part of it was sent.
    if (pf::findIgnoringCase(cause, "may have been sent") != std::string::npos || saysPartlySent(cause))
        return pf::sentence(cause);
    return pf::sentence(cause) + " " + note;
}

bool VTSMSSendInFlight::saysPartlySent(std::string_view message) { return keySaysPartlySent(pf::textKey(message)); }

bool VTSMSSendInFlight::saysMayHaveBeenSent(std::string_view message) {
    const std::string key = pf::textKey(message);
    if (holds(key, "may have been sent") || holdsAnyOf(key, shippedWordings()->notes) ||
        holds(key, tr(kMayHaveBeenSentNote)))
        return true;
    // Some of its parts reached the number: it counts as reached too.
    return keySaysPartlySent(key);
}

std::string VTSMSSendInFlight::notSentMessage(const std::string& cause) {
    const std::string note = tr("The message was not sent.");
    if (pf::trim(cause).empty()) return note;
    if (pf::findIgnoringCase(cause, "not sent") != std::string::npos) return pf::sentence(cause);
    return pf::sentence(cause) + " " + note;
}

bool VTSMSSendInFlight::isWhole() const {
    if (row < 0 || rowCount < 1) return false;
    const std::size_t n = numbers.size();
    if (states.size() != n || errorCodes.size() != n || errorMessages.size() != n) return false;
    if (contactIds.size() > static_cast<std::size_t>(rowCount)) return false;
    for (std::int32_t s : states)
        if (s < InFlight || s > MaybeSent) return false;
    return true;
}

std::string VTSMSSendInFlight::messageOf(std::size_t index) const {
    const std::string cause = index < errorMessages.size() ? errorMessages[index] : std::string();
    switch (stateAt(index)) {
        case InFlight:
        case MaybeSent: return mayHaveBeenSentMessage(cause);
        case NotSent: return notSentMessage(cause);
        case Refused: return pf::sentence(cause);
        case Accepted: return "";
    }
    return mayHaveBeenSentMessage(cause);
}

VTSMSSendInFlight::Result VTSMSSendInFlight::result() const {
    if (numbers.empty()) return Result{2, "", tr("The message was not sent.")};
    // The number that decides: one whose fate is unknown outweighs one that
    // certainly did not get it, which outweighs a refusal.
    std::optional<std::size_t> deciding;
    for (NumberState wanted : {InFlight, MaybeSent, NotSent, Refused}) {
        for (std::size_t i = 0; i < numbers.size() && !deciding; ++i)
            if (stateAt(i) == wanted) deciding = i;
        if (deciding) break;
    }
    if (!deciding) return Result{};  // every number took it
    Result r;
    r.code = 2;
    r.errorCode = *deciding < errorCodes.size() ? errorCodes[*deciding] : std::string();
    if (rowCount != 1 || numbers.size() == 1) {
        r.errorMessage = messageOf(*deciding);
        return r;
    }
    // One row of several numbers: each number that did not get it, in order.
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (stateAt(i) != Accepted) parts.push_back(numbers[i] + ": " + messageOf(i));
    r.errorMessage = pf::join(parts, " ");
    return r;
}

void VTSMSSendInFlight::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeInteger("row", row);
    coder.encodeInteger("rowCount", rowCount);
    coder.encodeString("serviceName", serviceName);
    pf::Array ids;
    for (std::int64_t id : contactIds) ids.emplace_back(static_cast<long long>(id));
    coder.encodeValue("contactIds", pf::Value(std::move(ids)));
    coder.encodeStrings("numbers", numbers);
    pf::Array s;
    for (std::int32_t v : states) s.emplace_back(v);
    coder.encodeValue("states", pf::Value(std::move(s)));
    coder.encodeStrings("errorCodes", errorCodes);
    coder.encodeStrings("errorMessages", errorMessages);
    if (presentedAt > 0) coder.encodeDouble("presentedAt", presentedAt);
}

void VTSMSSendInFlight::initWithCoder(const pf::KeyedUnarchiver& coder) {
    row = coder.decodeInt("row");
    rowCount = coder.decodeInt("rowCount");
    serviceName = coder.decodeString("serviceName");
    contactIds.clear();
    for (const pf::Value& v : coder.decodeValue("contactIds").arrayValue()) contactIds.push_back(v.integerValue());
    numbers = coder.decodeStrings("numbers");
    states.clear();
    for (const pf::Value& v : coder.decodeValue("states").arrayValue()) states.push_back(v.intValue());
    errorCodes = coder.decodeStrings("errorCodes");
    errorMessages = coder.decodeStrings("errorMessages");
    presentedAt = coder.decodeDouble("presentedAt");
}
