#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The interface-text lookup: every text the user sees is asked for by its
// English wording, and comes back in the user's language.
//
// The answer is, in order: the user's revised translation, when revised
// translations are switched on and one is held for the key (not empty and
// not the key itself); the string table shipped in the bundle for the
// interface language ("<lang>.lproj/Localizable.strings", with English as
// the full key set); the key itself.
//
// Revised translations are held in memory only; their persistent form is the
// workbook "localizable-<language>.xls" in the shared documents folder, with
// the headings "Key", "English" and "Translation" in row 0. The bundle's
// "Localizable.strings.order" (UTF-16, one strings-file line per key) gives
// the order in which keys are listed and exported.
//
// A revised translation becomes a format string for the arguments the
// screens pass with the English text, and the workbook can be written by
// anyone who reaches the upload server. So a revision is taken only for a key
// of the English table, and only when its placeholders read the same
// arguments with the same conversions as the English text (isParamsOK);
// anything else leaves the shipped text in place.
//
// Thread safety: the lookups, the switches and the dictionary may be used
// from any thread (an import of messages runs on a worker and looks up its
// error texts). The workbook operations (import, export, their steps, and
// colNum, rowNo, rowNum, columnHeaders) run on one thread at a time and must
// not overlap any other use of the process-wide .xls reader or writer.
class MyTranslationHelper {
public:
    using Dictionary = std::map<std::string, std::string>;

    static MyTranslationHelper& shared();

    // The text to show for `key`, as described above.
    std::string localizedStringForKey(const std::string& key) const;
    // The non-empty entry of the table shipped for `language`; otherwise as
    // localizedStringForKey.
    std::string localizedStringForKey(const std::string& key, const std::string& language) const;
    // The text shipped for `key` in the interface language, or the key.
    std::string shippedStringForKey(const std::string& key) const;

    // The user's language code ("en", "fr", "zh-Hans").
    std::string currentLanguage() const;
    // The shipped table the interface uses: the current language's when the
    // bundle has one, else English.
    std::string interfaceLanguage() const;
    // "localizable-<current language>.xls".
    std::string defaultFileName() const;

    // Use the revised translations; off at start.
    bool enable() const;
    void setEnable(bool enable);
    // A revision was made since the last full export or import.
    bool isModified() const;
    void setModified(bool modified);
    // The revised translations; nullopt until the first import or full export.
    // The setter takes the dictionary as it is, unchecked.
    std::optional<Dictionary> transalitonDictionary() const;
    void setTransalitonDictionary(std::optional<Dictionary> dictionary);
    // Key -> position in the order file, read at creation and by readKeyOrder.
    std::map<std::string, int> keyOrderDictionary() const;

    // Writes every English key with its English text and its translation (the
    // revised one, else the shipped one) to the workbook at `path`. When no
    // revised translations are held yet, they start as the current language's
    // shipped table (English when there is none). True when the whole file
    // was written; clears isModified then.
    bool exportToFile(const std::string& path);
    // Writes only the revised entries: those whose text, trimmed, is not empty
    // and differs from the trimmed shipped text. False without revised
    // translations or when the file could not be written. Leaves isModified.
    bool exportRevisedToFile(const std::string& path);
    // Revised translations are on and one of them differs from the shipped
    // text (both trimmed).
    bool isRevised() const;
    // Reads the workbook at `path`, whose file name must be defaultFileName(),
    // into the revised translations: the current language's shipped table,
    // with every acceptable row of the workbook laid over it (see the class
    // comment); rows with an empty key or translation are ignored, rejected
    // ones are logged. False, with nothing changed, for another file name or
    // a workbook whose heading row cannot be read. Clears isModified.
    bool importFromFile(const std::string& path);
    // Stores one revision made on screen. False for an empty text, a key the
    // English table lacks, or placeholders that do not match the English
    // text's. Without revised translations held yet, nothing is stored but
    // the answer is true. Sets isModified.
    bool updateTranslation(const std::string& translation, const std::string& key);

    // The English table's keys in display order (compareTranslationKey);
    // empty when there is no English table.
    std::vector<std::string> getTranslationKeys() const;
    // True when `translation` has the placeholders of `reference`: the same
    // number, each reading the same argument with the same conversion and
    // length modifier ("%@", "%d", "%ld", "%.2lf" all differ from one
    // another; flags, width and precision are free). Numbered placeholders
    // may be moved ("%2$@ ... %1$@" for "%@ ... %@"), as long as each argument
    // is read as before; "%%" is no placeholder.
    static bool isParamsOK(const std::string& reference, const std::string& translation);
    // <0, 0 or >0 by the keys' positions in the order file; a key the file
    // lacks counts as position 0.
    int compareTranslationKey(const std::string& key, const std::string& anotherKey) const;

    // Workbook steps, in the order the import and export use them.
    // Opens the writer for `entryCount` rows after the headings and writes
    // the heading row. Answers the writer's result (0 on success).
    [[nodiscard]] int exportExcelBegin(int entryCount, const std::string& exportFilePath);
    // Writes the next row. Answers the writer's result.
    [[nodiscard]] int exportAnEntry(const std::string& key, const std::string& englishText,
                                    const std::string& translation);
    // Finishes the file. Answers the writer's result (0 when it is complete).
    [[nodiscard]] int exportExcelEnd();
    // Opens the workbook and reads its heading row into columnHeaders.
    bool importExcelBegin(const std::string& path);
    // Reads the row at rowNo into `key` and `translation` (trimmed; empty
    // when absent), from the first column headed "Key" and the first headed
    // "Translation" (any case), and moves rowNo past it. False when one of
    // those cells could not be read: the row is skipped.
    bool importExcelAnEntry(std::string& key, std::string& translation);
    void importExcelEnd();
    // Reads the order file of the bundle into keyOrderDictionary.
    void readKeyOrder();

    // State of the workbook being read or written.
    int colNum() const { return colNum_; }
    int rowNo() const { return rowNo_; }
    int rowNum() const { return rowNum_; }
    const std::vector<std::string>& columnHeaders() const { return columnHeaders_; }

private:
    MyTranslationHelper();

    mutable std::mutex mutex_;  // guards the four fields below
    bool enable_ = false;
    bool modified_ = false;
    std::optional<Dictionary> transalitonDictionary_;
    std::map<std::string, int> keyOrderDictionary_;

    // The workbook being read or written; used by one thread at a time.
    int colNum_ = 0;
    int rowNo_ = 0;
    int rowNum_ = 0;
    std::vector<std::string> columnHeaders_;
    int keyColumn_ = -1;  // first column headed "Key" (any case), or -1
    int translationColumn_ = -1;  // first column headed "Translation", or -1
};
