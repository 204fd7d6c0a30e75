#include "core/sheets/XlsxReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <tinyxml2.h>

#include "core/sheets/XlsxBlankText.h"
#include "core/sheets/XlsxPackage.h"
#include "core/sheets/NumberFormat.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UniqueFd.h"

using tinyxml2::XMLElement;

XlsxReader gXlsxReader;

namespace {

const char* const kRelationshipsBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kOfficeDocumentType = std::string(kRelationshipsBase) + "/officeDocument";
const std::string kSharedStringsType = std::string(kRelationshipsBase) + "/sharedStrings";
const std::string kStylesType = std::string(kRelationshipsBase) + "/styles";
const std::string kDrawingType = std::string(kRelationshipsBase) + "/drawing";
const std::string kImageType = std::string(kRelationshipsBase) + "/image";

// Worksheets take about 30 bytes of XML a cell; fewer are rare, and then
// the cells only take one more allocation.
constexpr std::uintmax_t kBytesPerCell = 24;

// The largest sheet the format allows; positions beyond it are not cells.
constexpr int64_t kMaxRowNumber = 1048576;
constexpr int64_t kMaxColumnNumber = 16384;

// Element names are matched without their namespace prefix: writers differ in
// the prefixes they choose ("x:row", or "wsDr" under a default namespace).
bool named(const XMLElement* e, const char* local) {
    const char* name = e->Name();
    if (std::strcmp(name, local) == 0) return true;
    const char* colon = std::strrchr(name, ':');
    return colon && std::strcmp(colon + 1, local) == 0;
}

XMLElement* child(const XMLElement* e, const char* local) {
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        if (named(c, local)) return const_cast<XMLElement*>(c);
    return nullptr;
}

XMLElement* lastChild(const XMLElement* e, const char* local) {
    for (const XMLElement* c = e->LastChildElement(); c; c = c->PreviousSiblingElement())
        if (named(c, local)) return const_cast<XMLElement*>(c);
    return nullptr;
}

// A relationship-id attribute ("r:id", "r:embed"), under whatever prefix the
// writer bound to the relationships namespace.
const char* relationshipAttribute(const XMLElement* e, const char* local) {
    std::string exact = std::string("r:") + local;
    if (const char* v = e->Attribute(exact.c_str())) return v;
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const char* colon = std::strchr(a->Name(), ':');
        if (colon && std::strcmp(colon + 1, local) == 0 && std::strncmp(a->Name(), "xmlns", 5) != 0)
            return a->Value();
    }
    return nullptr;
}

std::string attribute(const XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? std::string(v) : std::string();
}

bool isTrue(const char* v) { return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0); }

// A non-negative decimal integer of plain digits; -1 for anything else or
// for more than `limit`.
int64_t parseCount(const char* text, int64_t limit) {
    if (!text || !*text) return -1;
    int64_t n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        n = n * 10 + (*p - '0');
        if (n > limit) return -1;
    }
    return n;
}

// The size of the file at `path`; 0 when there is none.
std::uintmax_t partSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

bool fileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// A relationship's target as a package part name, or nothing when it points
// outside the package.
std::optional<std::string> internalTarget(const XMLElement* relationship, const std::string& baseFolder) {
    if (attribute(relationship, "TargetMode") == "External") return std::nullopt;
    const char* target = relationship->Attribute("Target");
    if (!target) return std::nullopt;
    return ResolvePartName(baseFolder, target);
}

// Appends the text of a string item ("si", or an inline "is") to `out` (when
// given): its "t", else its rich text runs joined. Phonetic guides ("rPh")
// are not part of the text. Returns false when one of the text elements it read holds no
// text as parsed: an empty one, or one of whitespace alone, which the parser
// drops unless the part was loaded keeping it (see XlsxBlankText.h).
bool appendStringItemText(const XMLElement* item, std::string* out) {
    bool whole = true;
    if (const XMLElement* t = child(item, "t")) {
        if (const char* text = t->GetText()) {
            if (out) *out += text;
            return true;
        }
        whole = false;
    }
    for (const XMLElement* r = child(item, "r"); r; r = r->NextSiblingElement()) {
        if (!named(r, "r")) continue;
        if (const XMLElement* t = child(r, "t")) {
            const char* text = t->GetText();
            if (!text) whole = false;
            else if (out) *out += text;
        }
    }
    return whole;
}

// True when GeneralNumberText gives `text` back as it stands, which spares
// the reading and writing of a double for most stored numbers: a plain
// decimal ("-12.6", "45352", "0.001") with no "+", no leading zero, no
// trailing zero after the point and not "-0", of at most 15 digits after
// its leading zeros (any such text reads to a double whose shortest text is
// these very digits), at least 1e-9 and below 1e15 in magnitude.
bool isGeneralNumberText(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t integerStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const std::size_t integerDigits = i - integerStart;
    if (integerDigits == 0 || integerDigits > 15) return false;
    const bool zeroInteger = text[integerStart] == '0';
    if (zeroInteger && integerDigits > 1) return false;  // a leading zero
    if (i == text.size()) return !(zeroInteger && integerStart == 1);  // "-0"
    if (text[i] != '.') return false;
    const std::size_t fractionStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i != text.size() || i == fractionStart || text.back() == '0') return false;
    if (!zeroInteger) return integerDigits + (i - fractionStart) <= 15;
    // "0.000000001" is the smallest magnitude written out in full.
    const std::size_t firstNonZero = text.find_first_not_of('0', fractionStart);
    return firstNonZero - fractionStart <= 8 && i - firstNonZero <= 15;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t isoDaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int digitsAt(const std::string& s, std::size_t at, std::size_t count) {
    if (at + count > s.size()) return -1;
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

// An ISO 8601 date cell ("2024-03-01" or "2024-03-01T06:30:00") as the date
// serial number the number formats expect; empty when it is not one.
std::string isoDateSerial(const std::string& iso, DateSystem system) {
    int y = digitsAt(iso, 0, 4), mo = digitsAt(iso, 5, 2), d = digitsAt(iso, 8, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || iso[4] != '-' || iso[7] != '-') return {};
    int h = 0, mi = 0, s = 0;
    if (iso.size() > 10) {
        if (iso[10] != 'T') return {};
        h = digitsAt(iso, 11, 2);
        mi = digitsAt(iso, 14, 2);
        s = digitsAt(iso, 17, 2);
        if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return {};
    }
    int64_t days = isoDaysFromCivil(y, mo, d);
    int64_t serial;
    if (system == DateSystem::Date1904) {
        serial = days + 24107;
    } else {
        serial = days + 25569;
        if (serial < 61) serial -= 1;  // before the 1900 system's fictitious leap day
    }
    if (serial < 0) return {};
    return SheetNumberText(static_cast<double>(serial) + (h * 3600 + mi * 60 + s) / 86400.0);
}

const char* categoryName(int32_t category) {
    switch (category) {
        case kNumberFormatInteger: return "integer";
        case kNumberFormatDecimal: return "decimal";
        case kNumberFormatDate: return "date";
        case kNumberFormatTime: return "time";
        case kNumberFormatDuration: return "duration";
        default: return "text";
    }
}

std::string pictureKey(int64_t row, int64_t column) {
    return std::to_string(row) + "," + std::to_string(column);
}

// Number of a row element whose "r" is `r` (null when it has none): its
// "r", or the one after the row before it. 0 for a row that names no valid
// position.
int64_t rowNumber(const char* r, int64_t before) {
    if (r) {
        int64_t n = parseCount(r, kMaxRowNumber);
        return n >= 1 ? n : 0;
    }
    return before + 1 <= kMaxRowNumber ? before + 1 : 0;
}

void parseCellRef(const char* reference, int32_t& row, int32_t& column);

// 1-based column of a cell element whose "r" is `reference` (null when it
// has none): from the reference, or the one after the cell before it. 0 for
// a cell that names no valid position.
int64_t cellColumn(const char* reference, int64_t before) {
    if (reference) {
        int32_t row, column;
        parseCellRef(reference, row, column);
        return column >= 1 ? column : 0;
    }
    return before + 1 <= kMaxColumnNumber ? before + 1 : 0;
}

// ParseCellRef over a NUL-terminated reference: the NUL ends the letters
// and the digits alike.
void parseCellRef(const char* reference, int32_t& row, int32_t& column) {
    const char* p = reference;
    int64_t col = 0;
    while (*p >= 'A' && *p <= 'Z') {
        col = col * 26 + (*p - 'A' + 1);
        if (col > kMaxColumnNumber) col = -1;
        if (col < 0) break;
        ++p;
    }
    if (col < 0) {
        row = -1;
        column = -1;
        return;
    }
    column = static_cast<int32_t>(col);
    // The rest is read as an integer, as far as it goes.
    int64_t r = 0;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; ++p) {
        r = r * 10 + (*p - '0');
        if (r > kMaxRowNumber) {
            row = -1;
            return;
        }
    }
    row = static_cast<int32_t>(negative ? -r : r);
}

}  // namespace

void ParseCellRef(const std::string& reference, int32_t& row, int32_t& column) {
    parseCellRef(reference.c_str(), row, column);
}

XlsxReader::XlsxReader()
    : document_(std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE)) {}

XlsxReader::~XlsxReader() = default;

namespace {

// Parses the file at `path` into `document` as LoadFile does, with the
// whitespace-only text of its text elements kept (spellOutBlankText).
tinyxml2::XMLError parseKeepingBlankText(tinyxml2::XMLDocument& document, const std::string& path) {
    pf::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return document.LoadFile(path.c_str());
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return document.Parse("", 0);
    // Mapped, not read: the parser copies the text into a buffer of its own anyway.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (mapped == MAP_FAILED) return document.LoadFile(path.c_str());
    const std::string_view xml(static_cast<const char*>(mapped), size);
    std::string spelled;
    const tinyxml2::XMLError error = spellOutBlankText(xml, spelled) ? document.Parse(spelled.data(), spelled.size())
                                                                      : document.Parse(xml.data(), xml.size());
    ::munmap(mapped, size);
    return error;
}

}  // namespace

bool XlsxReader::loadPart(const std::string& partName, bool keepBlankText) {
    document_->Clear();
    std::string path = workFolder_ + partName;
    if (!fileExists(path)) return false;  // optional parts are often absent: not worth a log line
    tinyxml2::XMLError error =
        keepBlankText ? parseKeepingBlankText(*document_, path) : document_->LoadFile(path.c_str());
    if (error != tinyxml2::XML_SUCCESS) {
        pf::log(pf::LogLevel::Info, "LoadFile " + path + " fail, errorId = " + std::to_string(error));
        return false;
    }
    return true;
}

int32_t XlsxReader::Open(const std::string& path, const std::string& workFolder) {
    guard_.acquire();
    const int32_t result = openPackage(path, workFolder);
    // A failed open keeps what it built until the next Open or Close, but
    // holds the reader no longer.
    if (result != 0) guard_.release();
    return result;
}

int32_t XlsxReader::openPackage(const std::string& path, const std::string& workFolder) {
    // 1. A clean slate.
    // Without a work folder the package would be unpacked at the root.
    if (workFolder.empty()) {
        workFolder_.clear();
        return kXlsxUnpackFailed;
    }
    workFolder_ = workFolder;
    if (workFolder_.back() != '/') workFolder_ += '/';
    // Whatever stands there goes, a link as a link; nothing there is no failure.
    pf::FileManager::removeItem(workFolder_);
    forgetSheet();
    document_->Clear();
    formatKinds_.clear();
    styleFormats_.clear();
    formatCodes_.clear();
    pictures_.clear();
    sharedStringsPath_.clear();
    stylesPath_.clear();
    pictureFolder_.clear();
    firstRow_ = rowCount_ = firstColumn_ = columnCount_ = 0;
    dateSystem_ = DateSystem::Date1900;

    // 2. Unpack.
    if (UnzipToDirectory(path, workFolder_) != 0) return kXlsxUnpackFailed;

    // 3. Content types: only checked and logged.
    if (!fileExists(workFolder_ + "[Content_Types].xml")) return kXlsxNoContentTypes;
    if (!loadPart("[Content_Types].xml")) return kXlsxContentTypesUnreadable;
    XMLElement* types = document_->RootElement();
    if (!types || !named(types, "Types")) return kXlsxNoTypesRoot;
    for (XMLElement* e = types->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (named(e, "Default")) {
            pf::log(pf::LogLevel::Debug, attribute(e, "Extension") + " " + attribute(e, "ContentType"));
        } else if (named(e, "Override")) {
            pf::log(pf::LogLevel::Debug, attribute(e, "PartName") + " " + attribute(e, "ContentType"));
        }
    }

    // 4-6. The package relationships name the workbook.
    if (!fileExists(workFolder_ + "_rels/.rels")) return kXlsxContentTypesUnreadable;
    if (!loadPart("_rels/.rels")) return kXlsxNoTypesRoot;
    XMLElement* rels = document_->RootElement();
    if (!rels || !named(rels, "Relationships")) return kXlsxPackageRelsNoRoot;
    std::optional<std::string> workbookPart;
    for (XMLElement* r = rels->FirstChildElement(); r && !workbookPart; r = r->NextSiblingElement()) {
        if (named(r, "Relationship") && attribute(r, "Type") == kOfficeDocumentType)
            workbookPart = internalTarget(r, "");
    }
    if (!workbookPart) return kXlsxNoOfficeDocument;
    if (!fileExists(workFolder_ + *workbookPart)) return kXlsxNoWorkbookPart;

    // 7-8. The workbook's relationships.
    const std::string workbookFolder = FolderPart(*workbookPart);
    const std::string workbookRels = workbookFolder + "_rels/" + FileNamePart(*workbookPart) + ".rels";
    if (!fileExists(workFolder_ + workbookRels)) return kXlsxNoWorkbookRels;
    if (!loadPart(workbookRels)) return kXlsxWorkbookRelsUnreadable;
    rels = document_->RootElement();
    if (!rels || !named(rels, "Relationships")) return kXlsxWorkbookRelsNoRoot;
    struct Relationship {
        std::string id, type;
        std::optional<std::string> part;
    };
    std::vector<Relationship> relationships;
    for (XMLElement* r = rels->FirstChildElement(); r; r = r->NextSiblingElement()) {
        const char* id = r->Attribute("Id");
        const char* type = r->Attribute("Type");
        if (!named(r, "Relationship") || !id || !type || !r->Attribute("Target")) continue;
        relationships.push_back({id, type, internalTarget(r, workbookFolder)});
        const Relationship& rel = relationships.back();
        if (!rel.part) continue;
        if (rel.type == kSharedStringsType) sharedStringsPath_ = *rel.part;
        if (rel.type == kStylesType) stylesPath_ = *rel.part;
    }

    // 9. Optional parts.
    loadSharedStrings();
    loadStyles();

    // 10-11. The first visible sheet.
    if (!loadPart(*workbookPart)) return kXlsxWorkbookUnreadable;
    XMLElement* workbook = document_->RootElement();
    if (!workbook || !named(workbook, "workbook")) return kXlsxNoWorkbookRoot;
    if (XMLElement* properties = child(workbook, "workbookPr"))
        if (isTrue(properties->Attribute("date1904"))) dateSystem_ = DateSystem::Date1904;
    XMLElement* sheets = child(workbook, "sheets");
    if (!sheets) return kXlsxNoSheets;
    std::optional<std::string> sheetPart;
    for (XMLElement* s = sheets->FirstChildElement(); s && !sheetPart; s = s->NextSiblingElement()) {
        const char* id = relationshipAttribute(s, "id");
        if (!named(s, "sheet") || !id || !s->Attribute("name")) continue;
        std::string state = attribute(s, "state");
        if (state == "hidden" || state == "veryHidden") continue;
        for (const Relationship& rel : relationships) {
            if (rel.id != id) continue;
            // A chart sheet has no cells to read.
            if (rel.part && !rel.type.ends_with("/chartsheet")) sheetPart = rel.part;
            break;
        }
    }
    if (!sheetPart) return kXlsxNoVisibleSheet;

    // 12-13. Its pictures, then the sheet itself.
    loadDrawings(*sheetPart);
    // A fresh document: one that held the other parts hands out their freed
    // nodes in reverse order, and the walk over a large sheet below is
    // quicker over nodes laid out as the document runs.
    document_ = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    // Parsed as it stands first; only a sheet whose inline strings or
    // formula text results may have lost text of whitespace alone is parsed
    // again, keeping it (as the shared strings are).
    for (const bool keepBlankText : {false, true}) {
        sheetKeptBlankText_ = keepBlankText;
        textLost_ = false;
        std::vector<SheetRow>().swap(rows_);
        std::vector<SheetCell>().swap(cells_);
        if (keepBlankText) document_ = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
        if (!loadPart(*sheetPart, keepBlankText)) return kXlsxSheetUnreadable;
        XMLElement* worksheet = document_->RootElement();
        if (!worksheet || !named(worksheet, "worksheet")) return kXlsxNoWorksheetRoot;

        // 14-15. Its size, and the first row.
        const int32_t measured = measureSheet(worksheet, partSize(workFolder_ + *sheetPart));
        if (measured != 0 || !textLost_) return measured;
    }
    return 0;
}

int32_t XlsxReader::measureSheet(XMLElement* worksheet, std::uintmax_t partBytes) {
    XMLElement* sheetData = child(worksheet, "sheetData");
    if (XMLElement* dimension = child(worksheet, "dimension")) {
        if (!dimension->Attribute("ref")) return kXlsxDimensionWithoutRef;
        if (!sheetData) return kXlsxNoSheetData;
    } else {
        if (XMLElement* cols = child(worksheet, "cols")) {
            XMLElement* col = lastChild(cols, "col");
            if (!col) return kXlsxColsWithoutCol;
            if (!col->Attribute("max")) return kXlsxLastColWithoutMax;
        }
        if (!sheetData) return kXlsxNoSheetDataNoDimension;
    }
    // The declared size is not trusted: writers leave it out or understate
    // it, and a hostile one could claim a million rows. The rows and cells
    // present decide: the last row with a cell that holds a value, and the
    // last column any cell names. The same walk keeps every row and every
    // cell that can show a text, so reading never walks the document again.
    cells_.reserve(partBytes / kBytesPerCell);
    int64_t lastRow = 0, lastColumn = 0, before = 0;
    for (XMLElement* row = sheetData->FirstChildElement(); row; row = row->NextSiblingElement()) {
        if (!named(row, "row")) continue;
        const char* reference = nullptr;
        const char* hidden = nullptr;
        for (const tinyxml2::XMLAttribute* a = row->FirstAttribute(); a; a = a->Next()) {
            const char* name = a->Name();
            if (!reference && std::strcmp(name, "r") == 0) reference = a->Value();
            else if (!hidden && std::strcmp(name, "hidden") == 0) hidden = a->Value();
        }
        int64_t number = rowNumber(reference, before);
        if (number == 0) continue;
        before = number;
        rows_.push_back({static_cast<int32_t>(number), isTrue(hidden), static_cast<uint32_t>(cells_.size())});
        int64_t column = 0;
        bool holdsAValue = false;
        for (XMLElement* c = row->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (!named(c, "c")) continue;
            holdsAValue = indexCell(c, column) || holdsAValue;
            lastColumn = std::max(lastColumn, column);
        }
        if (holdsAValue) lastRow = std::max(lastRow, number);
    }
    firstRow_ = 0;
    firstColumn_ = 0;
    rowCount_ = static_cast<int32_t>(lastRow);
    columnCount_ = static_cast<int32_t>(lastColumn);
    currentRow_ = 0;
    requestedRow_ = 0;
    rowLoaded_ = false;
    return 0;
}

bool XlsxReader::indexCell(const XMLElement* cell, int64_t& column) {
    // Each attribute is the first of its name, as Attribute() finds it.
    const char* reference = nullptr;
    const char* type = nullptr;
    const char* style = nullptr;
    for (const tinyxml2::XMLAttribute* a = cell->FirstAttribute(); a; a = a->Next()) {
        const char* name = a->Name();
        if (name[0] == '\0' || name[1] != '\0') continue;
        if (name[0] == 'r' && !reference) reference = a->Value();
        else if (name[0] == 't' && !type) type = a->Value();
        else if (name[0] == 's' && !style) style = a->Value();
    }
    const int64_t n = cellColumn(reference, column);
    if (n == 0) return false;  // names no position: passed over
    column = n;

    // Its value is the first "v"'s text. It holds a value with any "v" that
    // has text, or with an inline string. Whitespace alone is a value only
    // as a formula's text result: kept when the part was loaded keeping it,
    // no value in any other cell, as the parser alone makes it.
    const bool textResult = type && std::strcmp(type, "str") == 0;
    const XMLElement* v = nullptr;
    const char* value = nullptr;
    const XMLElement* inlineString = nullptr;
    bool holdsValue = false;
    for (const XMLElement* e = cell->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (named(e, "v")) {
            const char* text = v && holdsValue ? nullptr : e->GetText();
            if (text && sheetKeptBlankText_ && !textResult && text[std::strspn(text, " \t\n\r")] == '\0')
                text = nullptr;
            if (!v) {
                v = e;
                value = text;
            }
            holdsValue = holdsValue || (text && *text);
        } else if (named(e, "is")) {
            if (!inlineString) inlineString = e;
            holdsValue = true;
        }
    }
    const bool hasValue = value && *value;
    // A text result the parser may have left empty for its whitespace (see Open).
    if (textResult && v && !value && !sheetKeptBlankText_) textLost_ = true;

    // A cell whose text would be empty is never shown: it is not kept.
    const std::string_view t = type ? type : "";
    SheetCell kept{};
    kept.value = value;
    kept.style = -1;
    kept.column = static_cast<uint16_t>(n - 1);
    if (t == "s") {
        if (!hasValue) return holdsValue;
        kept.kind = CellKind::Shared;
    } else if (t == "b") {
        if (!hasValue) return holdsValue;
        kept.kind = CellKind::Boolean;
    } else if ((t == "n" || t == "d" || t.empty()) && hasValue) {
        kept.kind = t == "d" ? CellKind::IsoDate : CellKind::Number;
        const int64_t index = style ? parseCount(style, INT32_MAX) : 0;
        if (index >= 0 && static_cast<std::size_t>(index) < formatKinds_.size())
            kept.style = static_cast<int32_t>(index);
    } else if (inlineString) {
        kept.inlineString = inlineString;
        kept.kind = CellKind::Inline;
        // Whether it may have lost text of whitespace alone (see Open).
        if (!sheetKeptBlankText_ && !textLost_ && !appendStringItemText(inlineString, nullptr)) textLost_ = true;
    } else {
        if (!hasValue) return holdsValue;
        kept.kind = CellKind::Plain;
    }
    cells_.push_back(kept);
    return holdsValue;
}

void XlsxReader::forgetSheet() {
    // What points into the document goes with it; the memory goes too, as
    // the document's does.
    std::vector<SheetRow>().swap(rows_);
    std::vector<SheetCell>().swap(cells_);
    currentRow_ = 0;
    requestedRow_ = 0;
    rowLoaded_ = false;
    rowCellCount_ = 0;
    rowLastColumn_ = -1;
    std::string().swap(sharedText_);
    std::vector<std::size_t>().swap(sharedEnds_);
}

int32_t XlsxReader::Close() {
    if (!guard_.heldByCaller() && !guard_.isFree()) {
        pf::log(pf::LogLevel::Error, "xlsx reader: closed by a thread that did not open it");
        return kXlsxInUse;
    }
    guard_.acquire();
    // A fresh document, not Clear(): the parser keeps the memory pools of a
    // cleared document, tens of megabytes after a large sheet.
    forgetSheet();
    document_ = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!workFolder_.empty()) pf::FileManager::removeItem(workFolder_);
    guard_.release();
    return 0;
}

bool XlsxReader::ReadRow(int32_t row, int32_t& firstColumn, int32_t& endColumn) {
    if (!guard_.heldByCaller()) {
        if (!guard_.isFree()) pf::log(pf::LogLevel::Error, "xlsx reader: read by a thread that did not open it");
        return false;
    }
    firstColumn = firstColumn_;
    endColumn = columnCount_;
    // The facade asks for a row's range and then loads it with its first
    // cell: the row read last is served as it stands.
    if (rowLoaded_ && row == requestedRow_) return true;
    rowCellCount_ = 0;
    rowLastColumn_ = -1;
    rowLoaded_ = false;
    requestedRow_ = row;
    for (std::size_t i = currentRow_; i < rows_.size(); ++i) {
        const SheetRow& r = rows_[i];
        if (r.hidden || r.number - 1 < row) continue;
        // Stay on this row: a later row can still be read from here.
        currentRow_ = i;
        if (r.number - 1 > row) return false;
        const std::size_t end = i + 1 < rows_.size() ? rows_[i + 1].firstCell : cells_.size();
        for (std::size_t c = r.firstCell; c < end; ++c) readCell(cells_[c]);
        rowLoaded_ = true;
        return true;
    }
    // Every row left lies before the one asked for.
    currentRow_ = rows_.size();
    return false;
}

std::string_view XlsxReader::sharedString(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : sharedEnds_[index - 1];
    return std::string_view(sharedText_).substr(start, sharedEnds_[index] - start);
}

void XlsxReader::readCell(const SheetCell& cell) {
    // The first cell of a column wins. Cells mostly come in column order:
    // one past the greatest column so far is new.
    const int32_t column = cell.column;
    if (column <= rowLastColumn_) {
        for (std::size_t i = 0; i < rowCellCount_; ++i)
            if (rowCells_[i].column == column) return;
    }
    if (rowCellCount_ == rowCells_.size()) rowCells_.emplace_back();
    XlsxCell& out = rowCells_[rowCellCount_];  // reused: its strings keep their capacity

    out.row = requestedRow_;
    out.column = column;
    out.typeName = "text";
    out.text.clear();
    out.rawValue.clear();
    out.pictureTarget.clear();
    switch (cell.kind) {
        case CellKind::Shared: {
            const int64_t index = parseCount(cell.value, INT32_MAX);
            if (index >= 0 && static_cast<std::size_t>(index) < sharedEnds_.size())
                out.text = sharedString(static_cast<std::size_t>(index));
            else
                out.text = cell.value;
            break;
        }
        case CellKind::Boolean:
            out.rawValue = cell.value;
            out.text = std::strcmp(cell.value, "0") == 0 ? "FALSE" : "TRUE";
            out.typeName = "boolean";
            break;
        case CellKind::Number:
        case CellKind::IsoDate: {
            const std::string_view value = cell.value;
            const bool isoDate = cell.kind == CellKind::IsoDate;
            std::string serial;
            if (isoDate) serial = isoDateSerial(std::string(value), dateSystem_);
            const std::string_view number = isoDate ? std::string_view(serial) : value;
            const FormatKind kind =
                cell.style >= 0 ? formatKinds_[static_cast<std::size_t>(cell.style)] : FormatKind::None;
            if (number.empty()) {
                out.text = value;
            } else if (kind == FormatKind::General) {
                // What the renderer gives for "General", without reading the code again.
                if (isGeneralNumberText(number))
                    out.text = number;
                else
                    out.text = GeneralNumberText(number);
                out.rawValue = value;
            } else if (kind == FormatKind::Other) {
                const NumberFormatCode& code = formatCodes_[styleFormats_[static_cast<std::size_t>(cell.style)]];
                int32_t category = kNumberFormatText;
                if (code.render(number, out.text, category, dateSystem_)) {
                    out.rawValue = value;
                    out.typeName = categoryName(category);
                } else {
                    out.text = value;
                }
            } else if (isoDate) {
                // No format is the General format; a date keeps its text.
                out.text = value;
            } else if (isGeneralNumberText(value)) {
                out.text = value;
            } else {
                out.text = GeneralNumberText(value);
            }
            break;
        }
        case CellKind::Inline: (void)appendStringItemText(cell.inlineString, &out.text); break;
        case CellKind::Plain: out.text = cell.value; break;
    }
    if (!out.text.empty()) {
        ++rowCellCount_;
        rowLastColumn_ = std::max(rowLastColumn_, column);
    }
}

int32_t XlsxReader::GetCell(int32_t row, int32_t column, std::string& typeName, std::string& text,
                            std::string& rawValue, std::string& picturePath) {
    if (!guard_.heldByCaller()) return 0;
    int32_t result = 0;
    if (!pictures_.empty()) {
        auto picture = pictures_.find(pictureKey(row, column));
        if (picture != pictures_.end()) {
            typeName = "image";
            text.clear();
            rawValue.clear();
            std::optional<std::string> part = ResolvePartName(pictureFolder_, picture->second.pictureTarget);
            picturePath = part ? workFolder_ + *part : std::string();
            result = 1;
        }
    }
    for (std::size_t i = 0; i < rowCellCount_; ++i) {
        const XlsxCell& cell = rowCells_[i];
        if (cell.column != column || cell.row != row) continue;
        text = cell.text;
        rawValue = cell.rawValue;
        if (!result) {
            typeName = cell.typeName;
            picturePath.clear();
        }
        result = 1;
        break;
    }
    return result;
}

int32_t XlsxReader::GetCellText(int32_t row, int32_t column, std::string_view& text) {
    if (!guard_.heldByCaller()) return 0;
    for (std::size_t i = 0; i < rowCellCount_; ++i) {
        const XlsxCell& cell = rowCells_[i];
        if (cell.column != column || cell.row != row) continue;
        text = cell.text;
        return 1;
    }
    if (!pictures_.empty() && pictures_.count(pictureKey(row, column))) {
        text = std::string_view();
        return 1;
    }
    return 0;
}

void XlsxReader::loadSharedStrings() {
    // Parsed as it stands first; only a part whose text elements may have
    // lost text of whitespace alone is parsed again, keeping it: spelling it
    // out costs a pass over the part that most parts do not need.
    for (const bool keepBlankText : {false, true}) {
        sharedText_.clear();
        sharedEnds_.clear();
        if (sharedStringsPath_.empty() || !loadPart(sharedStringsPath_, keepBlankText)) return;
        XMLElement* sst = document_->RootElement();
        if (!sst || !named(sst, "sst")) return;
        // The texts are never longer than the part that holds them.
        sharedText_.reserve(partSize(workFolder_ + sharedStringsPath_));
        bool whole = true;
        for (XMLElement* si = sst->FirstChildElement(); si; si = si->NextSiblingElement()) {
            if (!named(si, "si")) continue;
            whole = appendStringItemText(si, &sharedText_) && whole;
            sharedEnds_.push_back(sharedText_.size());
        }
        if (whole) return;
    }
}

void XlsxReader::loadStyles() {
    if (stylesPath_.empty() || !loadPart(stylesPath_)) return;
    XMLElement* styleSheet = document_->RootElement();
    if (!styleSheet || !named(styleSheet, "styleSheet")) return;
    std::vector<std::pair<std::string, std::string>> formats;
    for (int id = 0; id < 50; ++id)
        if (const char* code = BuiltInNumberFormat(id)) formats.emplace_back(std::to_string(id), code);
    if (XMLElement* numFmts = child(styleSheet, "numFmts")) {
        for (XMLElement* f = numFmts->FirstChildElement(); f; f = f->NextSiblingElement()) {
            const char* id = f->Attribute("numFmtId");
            const char* code = f->Attribute("formatCode");
            if (!named(f, "numFmt") || !id || !code) continue;
            bool replaced = false;
            for (auto& pair : formats) {
                if (pair.first == id) {
                    pair.second = code;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) formats.emplace_back(id, code);
        }
    }
    XMLElement* cellXfs = child(styleSheet, "cellXfs");
    if (!cellXfs) return;
    // Each format the styles use is compiled once, when a style first names it.
    std::vector<std::pair<std::size_t, uint32_t>> compiled;  // index into formats, into formatCodes_
    for (XMLElement* xf = cellXfs->FirstChildElement(); xf; xf = xf->NextSiblingElement()) {
        if (!named(xf, "xf")) continue;
        FormatKind kind = FormatKind::None;
        uint32_t codeIndex = 0;
        if (const char* id = xf->Attribute("numFmtId")) {
            for (std::size_t f = 0; f < formats.size(); ++f) {
                if (formats[f].first != id) continue;
                const std::string& code = formats[f].second;
                if (code.empty()) break;
                auto known = std::find_if(compiled.begin(), compiled.end(), [f](const auto& c) { return c.first == f; });
                if (known == compiled.end()) {
                    known = compiled.insert(compiled.end(), {f, static_cast<uint32_t>(formatCodes_.size())});
                    formatCodes_.emplace_back(code);
                }
                codeIndex = known->second;
                kind = formatCodes_[codeIndex].isGeneral() ? FormatKind::General : FormatKind::Other;
                break;
            }
        }
        formatKinds_.push_back(kind);
        styleFormats_.push_back(codeIndex);
    }
}

void XlsxReader::loadDrawings(const std::string& sheetPart) {
    const std::string sheetFolder = FolderPart(sheetPart);
    if (!loadPart(sheetFolder + "_rels/" + FileNamePart(sheetPart) + ".rels")) return;
    XMLElement* rels = document_->RootElement();
    if (!rels || !named(rels, "Relationships")) return;
    std::optional<std::string> drawingPart;
    for (XMLElement* r = rels->FirstChildElement(); r && !drawingPart; r = r->NextSiblingElement()) {
        if (named(r, "Relationship") && attribute(r, "Type") == kDrawingType) drawingPart = internalTarget(r, sheetFolder);
    }
    if (!drawingPart) return;
    pictureFolder_ = FolderPart(*drawingPart);

    std::map<std::string, std::string> images;  // relationship id to target as written
    if (loadPart(pictureFolder_ + "_rels/" + FileNamePart(*drawingPart) + ".rels")) {
        XMLElement* drawingRels = document_->RootElement();
        for (XMLElement* r = drawingRels && named(drawingRels, "Relationships") ? drawingRels->FirstChildElement()
                                                                                  : nullptr;
             r; r = r->NextSiblingElement()) {
            const char* id = r->Attribute("Id");
            if (!named(r, "Relationship") || !id || attribute(r, "Type") != kImageType) continue;
            if (internalTarget(r, pictureFolder_)) images.emplace(id, attribute(r, "Target"));
        }
    }

    if (!loadPart(*drawingPart)) return;
    XMLElement* root = document_->RootElement();
    if (!root || !named(root, "wsDr")) return;
    for (XMLElement* anchor = root->FirstChildElement(); anchor; anchor = anchor->NextSiblingElement()) {
        if (!named(anchor, "twoCellAnchor") && !named(anchor, "oneCellAnchor")) continue;
        int64_t row = -1, column = -1;
        if (XMLElement* from = child(anchor, "from")) {
            if (XMLElement* r = child(from, "row")) row = parseCount(r->GetText(), kMaxRowNumber - 1);
            if (XMLElement* c = child(from, "col")) column = parseCount(c->GetText(), kMaxColumnNumber - 1);
        }
        const char* embed = nullptr;
        if (XMLElement* pic = child(anchor, "pic"))
            if (XMLElement* blipFill = child(pic, "blipFill"))
                if (XMLElement* blip = child(blipFill, "blip")) embed = relationshipAttribute(blip, "embed");
        if (row < 0 || column < 0 || !embed) continue;
        auto image = images.find(embed);
        if (image == images.end() || image->second.empty()) continue;
        XlsxCell picture;
        picture.row = static_cast<int32_t>(row);
        picture.column = static_cast<int32_t>(column);
        picture.typeName = "image";
        picture.pictureTarget = image->second;
        pictures_.emplace(pictureKey(row, column), std::move(picture));  // the first anchor wins
    }
}
