/*
 * Answers interface texts for their English keys and lets the user revise them through an .xls
 * workbook. Lookups take the mutex only to copy or check the held revisions, and run the bundle
 * look-up after releasing it. Export walks the English keys in order-file order and writes one row
 * each through exportExcelBegin, exportAnEntry and exportExcelEnd. Import runs importExcelBegin,
 * then importExcelAnEntry until rowNo reaches rowNum, then importExcelEnd. It keeps a row only
 * when isParamsOK matches its placeholders to the English text's, and swaps the result in under
 * the lock.
 */
#include "core/util/MyTranslationHelper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/sheets/XlsReader.h"
#include "core/sheets/XlsWriter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/StringsFile.h"
#include "platform/foundation/Unicode.h"

namespace {

constexpr const char* kTable = "Localizable";
constexpr const char* kKeyHeading = "Key";
constexpr const char* kEnglishHeading = "English";
constexpr const char* kTranslationHeading = "Translation";

// Cell buffers of the workbook import; a longer cell cannot be read and its
// row is skipped, which also bounds what one row can bring in.
constexpr int kHeadingBufferLength = 512;
// Leaves room for (30740 - 2) / 2 = 15369 UTF-16 units in a "unicode" cell.
constexpr int kEntryBufferLength = 30740;

// A hostile workbook may hold tens of thousands of bad rows; the log gets the
// first few, shortened, and a count of the rest.
constexpr int kMaxLoggedRejections = 20;
// Counted in UTF-16 units, so a cut never splits a surrogate pair's count.
constexpr std::size_t kLoggedTextUnits = 200;

std::optional<std::map<std::string, std::string>> table(const std::string& language) {
    return pf::Bundle::main().stringsTable(kTable, language);
}

std::optional<std::string> shippedEntry(const std::string& key, const std::string& language) {
    return pf::Bundle::main().stringsTableEntry(kTable, language, key);
}

// The entry for `key`, or the key itself.
std::string valueOr(const std::map<std::string, std::string>& dictionary, const std::string& key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? key : it->second;
}

std::string trimBlanks(const std::string& text) { return pf::trim(text, pf::CharacterSet::Whitespace); }

// The text of a cell as the .xls reader hands it out. Only text cells count:
// numbers, booleans and anything else read as empty.
std::string cellText(const char* typeName, const char* buffer, int bufferLength) {
    // A "unicode" buffer holds a big-endian unit count in its first two bytes, then little-endian
    // UTF-16 units.
    if (std::strcmp(typeName, "unicode") == 0) {
        if (bufferLength < 2) return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
        std::size_t count = (static_cast<std::size_t>(bytes[0]) << 8) | bytes[1];
        // The count is capped to what fits after the two count bytes: a 512-byte heading buffer
        // yields at most 255 units, whatever count the cell claims.
        count = std::min(count, static_cast<std::size_t>(bufferLength - 2) / 2);
        std::u16string units(count, u'\0');
        for (std::size_t i = 0; i < count; ++i)
            units[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        return pf::utf16ToUtf8(units);
    }
    if (std::strcmp(typeName, "text") == 0) {
        // Meant as ASCII; other bytes are read as UTF-8 or Windows-1252
        // rather than stopping the import.
        return pf::utf8OrWindows1252(std::string_view(buffer, strnlen(buffer, static_cast<std::size_t>(bufferLength))));
    }
    // A number cell therefore gives an empty key or translation, and importFromFile skips the row.
    return {};
}

// One line of the order file to its key, or nullopt for a line that lists none.
std::optional<std::string> orderLineKey(const std::string& rawLine) {
    std::string line = trimBlanks(rawLine);
    // Only lines that start with a quote list a key; blank lines and comments give nullopt without
    // moving the position counter.
    if (line.empty() || line.front() != '"') return std::nullopt;
    // A strings line such as `"Save" = "Save";` ends in ';', so only the quoted part before '=' is
    // kept, giving the key Save. A line holding a single quote has size 1, so it also comes here
    // and gives nullopt.
    if (line.back() != '"' || line.size() < 2) {
        line = trimBlanks(line.substr(0, line.find('=')));
        if (line.size() < 2 || line.back() != '"') return std::nullopt;
    }
    std::string key = line.substr(1, line.size() - 2);
    // Undoes the strings-file escapes for quotes and newlines so the key matches the English
    // table's keys.
    key = pf::replaceAll(key, "\\\"", "\"");
    return pf::replaceAll(key, "\\n", "\n");
}

// What must stay the same between a text and its translation for one
// placeholder: the argument it reads and how it reads it. Flags, width and
// precision only change the look; "*" reads an argument of its own and stays.
std::pair<int, std::string> placeholderSignature(const pf::FormatPlaceholder& p) {
    // An invalid placeholder is compared by its whole text, so it must appear unchanged in the
    // translation.
    if (p.kind == pf::FormatPlaceholder::Kind::Invalid) return {p.argumentIndex, p.text};
    std::string_view rest(p.text);
    rest.remove_prefix(1);  // '%'
    const std::size_t dollar = rest.find('$');
    // Drops the "n$" position, since argumentIndex already records which argument is read.
    if (dollar != std::string_view::npos) rest.remove_prefix(dollar + 1);
    std::string conversion;
    // Keeps only the conversion and length modifier: "%1$-10.2lf" gives "lf" and "%*d" gives "*d",
    // so "%*d" still differs from "%d".
    for (char c : rest)
        if (std::string_view("-+ #0'123456789.").find(c) == std::string_view::npos) conversion += c;
    return {p.argumentIndex, conversion};
}

std::vector<std::pair<int, std::string>> signatures(const std::string& text) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& p : pf::formatPlaceholders(text)) out.push_back(placeholderSignature(p));
    // Sorting makes the comparison ignore where the placeholders stand. The vector comparison
    // still needs the same count of each signature.
    std::sort(out.begin(), out.end());
    return out;
}

std::string shortened(const std::string& text) {
    if (pf::utf16Length(text) <= kLoggedTextUnits) return text;
    return pf::substringUtf16(text, 0, kLoggedTextUnits) + "...";
}

}  // namespace

MyTranslationHelper& MyTranslationHelper::shared() {
    // Never destroyed: workers may still look texts up while the process exits.
    static MyTranslationHelper& helper = *new MyTranslationHelper;
    return helper;
}

// The key order is read once here, so every later ordering call uses the file as it was at
// creation.
MyTranslationHelper::MyTranslationHelper() { readKeyOrder(); }

std::string MyTranslationHelper::currentLanguage() const { return pf::Device::shared().language(); }

std::string MyTranslationHelper::interfaceLanguage() const {
    const std::string language = currentLanguage();
    // An empty language code or one without a shipped table falls back to English.
    if (!language.empty() && pf::Bundle::main().hasStringsTable(kTable, language)) return language;
    return "en";
}

std::string MyTranslationHelper::defaultFileName() const {
    // For language "fr" this gives "localizable-fr.xls", the only name importFromFile accepts.
    return pf::format("localizable-%@.xls", currentLanguage());
}

std::string MyTranslationHelper::shippedStringForKey(const std::string& key) const {
    auto text = shippedEntry(key, interfaceLanguage());
    return text ? *text : key;
}

std::string MyTranslationHelper::localizedStringForKey(const std::string& key) const {
    {
        std::lock_guard lock(mutex_);
        // The lock is released before the shipped lookup below, so a bundle read never runs while
        // the mutex is held.
        if (enable_ && transalitonDictionary_) {
            auto it = transalitonDictionary_->find(key);
            // An empty revision, or one equal to the key, does not count as a translation and
            // falls through to the shipped text.
            if (it != transalitonDictionary_->end() && !it->second.empty() && it->second != key) return it->second;
        }
    }
    return shippedStringForKey(key);
}

std::string MyTranslationHelper::localizedStringForKey(const std::string& key, const std::string& language) const {
    auto text = shippedEntry(key, language);
    // An empty shipped entry counts as missing here too.
    if (text && !text->empty()) return *text;
    return localizedStringForKey(key);
}

bool MyTranslationHelper::enable() const {
    std::lock_guard lock(mutex_);
    return enable_;
}

void MyTranslationHelper::setEnable(bool enable) {
    std::lock_guard lock(mutex_);
    enable_ = enable;
}

bool MyTranslationHelper::isModified() const {
    std::lock_guard lock(mutex_);
    return modified_;
}

void MyTranslationHelper::setModified(bool modified) {
    std::lock_guard lock(mutex_);
    modified_ = modified;
}

std::optional<MyTranslationHelper::Dictionary> MyTranslationHelper::transalitonDictionary() const {
    std::lock_guard lock(mutex_);
    return transalitonDictionary_;
}

void MyTranslationHelper::setTransalitonDictionary(std::optional<Dictionary> dictionary) {
    std::lock_guard lock(mutex_);
    transalitonDictionary_ = std::move(dictionary);
}

std::map<std::string, int> MyTranslationHelper::keyOrderDictionary() const {
    std::lock_guard lock(mutex_);
    return keyOrderDictionary_;
}

// --- key order ---

void MyTranslationHelper::readKeyOrder() {
    // The map is filled without the lock and only moved in under it, so lookups never wait on the
    // file read.
    std::map<std::string, int> order;
    auto path = pf::Bundle::main().pathForResource("Localizable.strings", "order");
    std::optional<std::string> bytes;
    // A missing file and an unreadable one both end in the warning below and an empty order.
    if (path) bytes = pf::FileManager::readFile(*path);
    if (bytes) {
        int position = 0;
        // decodeText turns the file's bytes into text before it is split into lines.
        for (const auto& line : pf::split(pf::StringsFile::decodeText(*bytes), "\n")) {
            auto key = orderLineKey(line);
            if (key) order[*key] = position++;  // a key listed twice keeps its later place
        }
    } else {
        pf::log(pf::LogLevel::Warning, "no key order file in the bundle; translations are listed by key");
    }
    std::lock_guard lock(mutex_);
    keyOrderDictionary_ = std::move(order);
}

int MyTranslationHelper::compareTranslationKey(const std::string& key, const std::string& anotherKey) const {
    std::lock_guard lock(mutex_);
    auto position = [this](const std::string& k) {
        auto it = keyOrderDictionary_.find(k);
        // A key the file does not list ranks with the first listed key, at position 0.
        return it == keyOrderDictionary_.end() ? 0 : it->second;
    };
    const int a = position(key), b = position(anotherKey);
    return a < b ? -1 : a > b ? 1 : 0;
}

std::vector<std::string> MyTranslationHelper::getTranslationKeys() const {
    std::vector<std::string> keys;
    auto english = table("en");
    if (!english) return keys;
    for (const auto& entry : *english) keys.push_back(entry.first);
    // The order map is copied under one lock instead of locking once for each comparison during
    // the sort.
    std::map<std::string, int> order = keyOrderDictionary();
    auto position = [&order](const std::string& k) {
        auto it = order.find(k);
        return it == order.end() ? 0 : it->second;
    };
    // The English table is a std::map, so keys start in key order, and the stable sort keeps that
    // order among keys of equal position, such as every unlisted key.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& a, const std::string& b) { return position(a) < position(b); });
    return keys;
}

// --- checks ---

bool MyTranslationHelper::isParamsOK(const std::string& reference, const std::string& translation) {
    return signatures(reference) == signatures(translation);
}

bool MyTranslationHelper::updateTranslation(const std::string& translation, const std::string& key) {
    // Empty text is refused before any table lookup.
    if (translation.empty()) return false;
    auto englishText = shippedEntry(key, "en");
    if (!englishText || !isParamsOK(*englishText, translation)) return false;
    std::lock_guard lock(mutex_);
    // Without a held dictionary nothing is stored, yet modified_ is still set and true is
    // returned.
    if (transalitonDictionary_) (*transalitonDictionary_)[key] = translation;
    modified_ = true;
    return true;
}

bool MyTranslationHelper::isRevised() const {
    std::optional<Dictionary> dictionary;
    {
        std::lock_guard lock(mutex_);
        if (!enable_ || !transalitonDictionary_) return false;
        // The dictionary is copied so the shipped lookups in the loop below run without the lock.
        dictionary = transalitonDictionary_;
    }
    for (const auto& [key, text] : *dictionary) {
        const std::string revised = trimBlanks(text);
        if (!revised.empty() && revised != trimBlanks(shippedStringForKey(key))) return true;
    }
    return false;
}

// --- export ---

int MyTranslationHelper::exportExcelBegin(int entryCount, const std::string& exportFilePath) {
    // Every export has the same three columns, whatever an earlier import read.
    columnHeaders_ = {kKeyHeading, kEnglishHeading, kTranslationHeading};
    colNum_ = 3;
    // One row more than the entries, for the heading row.
    rowNum_ = entryCount + 1;
    rowNo_ = 0;
    int result = xlsWriteOpen(exportFilePath, rowNum_, colNum_);
    // rowNo_ stays 0 on failure; the caller still calls exportExcelEnd to close and reset.
    if (result != kXlsWriteOk) return result;
    for (int column = 0; column < colNum_; ++column) {
        result = xlsWriteCell(colNum_, column, "unicode", columnHeaders_[static_cast<std::size_t>(column)]);
        if (result != kXlsWriteOk) return result;
    }
    // Data rows start at 1, below the headings.
    rowNo_ = 1;
    return kXlsWriteOk;
}

int MyTranslationHelper::exportAnEntry(const std::string& key, const std::string& englishText,
                                       const std::string& translation) {
    const std::string* cells[] = {&key, &englishText, &translation};
    int result = kXlsWriteOk;
    // Stops at the first failed cell of the row. rowNo_ still advances, so the next call moves on
    // to the following row.
    for (int column = 0; column < 3 && result == kXlsWriteOk; ++column)
        result = xlsWriteCell(colNum_, column, "unicode", *cells[column]);
    ++rowNo_;
    return result;
}

int MyTranslationHelper::exportExcelEnd() {
    const int result = xlsWriteClose();
    colNum_ = 0;
    rowNo_ = 0;
    return result;
}

bool MyTranslationHelper::exportToFile(const std::string& path) {
    // A missing English table gives an empty map, so valueOr below returns each key itself.
    const Dictionary english = table("en").value_or(Dictionary{});
    std::optional<Dictionary> dictionary = transalitonDictionary();
    if (!dictionary) {
        const std::string language = currentLanguage();
        dictionary = table(language.empty() ? "en" : language);
        // Falls back to the English table when the current language has none.
        if (!dictionary && table("en")) dictionary = english;
        if (!dictionary) return false;
        // The seeded dictionary is kept, so later calls to updateTranslation have somewhere to
        // store revisions.
        setTransalitonDictionary(dictionary);
    }
    const std::vector<std::string> keys = getTranslationKeys();
    if (exportExcelBegin(static_cast<int>(keys.size()), path) != kXlsWriteOk) {
        (void)exportExcelEnd();
        return false;
    }
    for (const auto& key : keys) {
        auto it = dictionary->find(key);
        // A failed cell abandons the workbook; the close below reports it.
        (void)exportAnEntry(key, valueOr(english, key), it != dictionary->end() ? it->second : key);
    }
    // Only a workbook that is whole on disk counts as exported: the screens
    // tell the user the file is there.
    if (exportExcelEnd() != kXlsWriteOk) return false;
    // Only a full export clears the modified flag; exportRevisedToFile leaves it.
    setModified(false);
    return true;
}

bool MyTranslationHelper::exportRevisedToFile(const std::string& path) {
    std::optional<Dictionary> dictionary = transalitonDictionary();
    if (!dictionary) return false;
    const Dictionary english = table("en").value_or(Dictionary{});
    // Collected before the workbook is opened, because exportExcelBegin needs the row count up
    // front.
    std::vector<std::pair<std::string, std::string>> revised;  // key, trimmed text; display order
    for (const auto& key : getTranslationKeys()) {
        auto it = dictionary->find(key);
        if (it == dictionary->end()) continue;
        std::string text = trimBlanks(it->second);
        // Same test as isRevised, but run in display order and only for English keys.
        if (!text.empty() && text != trimBlanks(shippedStringForKey(key))) revised.emplace_back(key, std::move(text));
    }
    if (exportExcelBegin(static_cast<int>(revised.size()), path) != kXlsWriteOk) {
        (void)exportExcelEnd();
        return false;
    }
    for (const auto& [key, text] : revised) (void)exportAnEntry(key, valueOr(english, key), text);
    return exportExcelEnd() == kXlsWriteOk;
}

// --- import ---

bool MyTranslationHelper::importExcelBegin(const std::string& path) {
    rowNo_ = 0;
    columnHeaders_.clear();
    keyColumn_ = -1;
    translationColumn_ = -1;
    std::int32_t firstRow = 0, rowEnd = 0;
    // Returns 0 on success. rowEnd becomes rowNum, the row bound of the import loop.
    if (xlsReadOpen(path, firstRow, rowEnd) != 0) return false;
    rowNum_ = rowEnd;
    std::int32_t firstColumn = 0, columnEnd = 0;
    // Heading row 0 must be present; any answer but 1 aborts the import.
    if (xlsReadRowRange(0, firstColumn, columnEnd) != 1) return false;
    colNum_ = columnEnd;
    char typeName[8] = {};
    char buffer[kHeadingBufferLength];
    for (std::int32_t column = 0; column < colNum_; ++column) {
        const std::int32_t result = xlsReadCell(0, column, typeName, buffer, kHeadingBufferLength);
        // Reaching the end of the row stops the heading scan, so columnHeaders_ can be shorter
        // than colNum_.
        if (result == kXlsReadPastRowEnd || result == kXlsReadRowNotThere) break;
        if (result < 0) return false;
        // A heading cell that is empty or not text is stored as "", keeping every later heading at
        // its column index.
        std::string heading = result == 1 ? cellText(typeName, buffer, kHeadingBufferLength) : std::string();
        // Spaces are removed, so "Trans lation" and "Translation " both match the heading.
        columnHeaders_.push_back(pf::replaceAll(trimBlanks(heading), " ", ""));
    }
    // A row is read by the first column of each heading only: a sheet may
    // declare tens of thousands of columns.
    for (std::size_t column = columnHeaders_.size(); column-- > 0;) {
        if (pf::equalsIgnoringCase(columnHeaders_[column], kKeyHeading)) keyColumn_ = static_cast<int>(column);
        if (pf::equalsIgnoringCase(columnHeaders_[column], kTranslationHeading))
            translationColumn_ = static_cast<int>(column);
    }
    rowNo_ = 1;
    return true;
}

bool MyTranslationHelper::importExcelAnEntry(std::string& key, std::string& translation) {
    key.clear();
    translation.clear();
    // rowNo_ moves on before any cell is read, so a row that fails is skipped rather than read
    // again.
    const std::int32_t row = rowNo_++;
    // The English column is not read: it may hold anything without costing
    // the row.
    std::pair<int, std::string*> cells[] = {{keyColumn_, &key}, {translationColumn_, &translation}};
    // The two cells are read in increasing column order.
    if (cells[1].first < cells[0].first) std::swap(cells[0], cells[1]);
    // Allocated once per row on the heap, instead of putting a 30740-byte array on the stack.
    auto buffer = std::make_unique_for_overwrite<char[]>(kEntryBufferLength);
    char typeName[8] = {};
    for (const auto& [column, target] : cells) {
        // A heading that is not found leaves that output empty, and the caller then drops the row.
        if (column < 0) continue;
        const std::int32_t result = xlsReadCell(row, column, typeName, buffer.get(), kEntryBufferLength);
        if (result == kXlsReadRowNotThere || result == kXlsReadPastRowEnd) break;
        // An empty cell leaves its output "".
        if (result == 0) continue;
        if (result < 0) {
            // Clears both outputs, including a key read just before the failure.
            key.clear();
            translation.clear();
            return false;
        }
        *target = trimBlanks(cellText(typeName, buffer.get(), kEntryBufferLength));
    }
    return true;
}

void MyTranslationHelper::importExcelEnd() {
    (void)xlsReadClose();
    colNum_ = 0;
    // The column indices go back to -1, so a later importExcelAnEntry without importExcelBegin
    // reads no cell.
    rowNo_ = 0;
    keyColumn_ = -1;
    translationColumn_ = -1;
}

bool MyTranslationHelper::importFromFile(const std::string& path) {
    const std::string fileName = pf::lastPathComponent(path);
    // Compared with the current language's name, so a workbook for another language is refused
    // before it is opened.
    if (fileName != defaultFileName()) return false;

    const std::string language = currentLanguage();
    // The import starts from the shipped table, not from the held revisions, so revisions made
    // earlier that the workbook lacks are dropped.
    Dictionary dictionary = table(language.empty() ? "en" : language).value_or(Dictionary{});
    const Dictionary english = table("en").value_or(Dictionary{});

    if (!importExcelBegin(path)) {
        importExcelEnd();
        return false;
    }
    int rejected = 0;
    std::string key, translation;
    // Ends because importExcelAnEntry advances rowNo_ on every call, failed rows included.
    while (rowNo_ < rowNum_) {
        if (!importExcelAnEntry(key, translation) || key.empty() || translation.empty()) continue;
        auto current = dictionary.find(key);
        // A row equal to the text already held is skipped without a placeholder check.
        if (current != dictionary.end() && current->second == translation) continue;
        auto englishText = english.find(key);
        // A key the English table lacks is rejected like a placeholder mismatch.
        if (englishText != english.end() && isParamsOK(englishText->second, translation)) {
            dictionary[key] = translation;
            continue;
        }
        // With 25 rejected rows the log gets 20 lines, and after the loop one line saying 5 more.
        if (++rejected <= kMaxLoggedRejections)
            pf::log(pf::LogLevel::Warning,
                    pf::format("Invalid translation %@ for %@", shortened(translation),
                               shortened(current != dictionary.end() ? current->second : key)));
    }
    importExcelEnd();
    if (rejected > kMaxLoggedRejections)
        pf::log(pf::LogLevel::Warning,
                pf::format("%d more invalid translations in %@", rejected - kMaxLoggedRejections, fileName));

    std::lock_guard lock(mutex_);
    // The new dictionary replaces the old in one step under the lock, so lookups see either the
    // old set or the new one.
    transalitonDictionary_ = std::move(dictionary);
    modified_ = false;
    return true;
}
