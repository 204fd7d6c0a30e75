#pragma once

#include <cstdint>

// The numbers of the Excel 97-2003 file format that the workbook reader and
// the workbook writer share: the OLE2 compound-file container, the BIFF8
// record types and fields, and the formula tokens. Each fact stands here once.

// ---- compound file (OLE2), version 3 ------------------------------------
namespace cfb {

inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::uint16_t kMinorVersion = 0x003E;
inline constexpr std::uint16_t kMajorVersion = 3;         // 512-byte sectors
inline constexpr std::uint16_t kByteOrder = 0xFFFE;       // little-endian
inline constexpr std::uint16_t kSectorShift = 9;
inline constexpr std::uint16_t kMiniSectorShift = 6;
inline constexpr std::uint32_t kSectorSize = 1u << kSectorShift;          // 512
inline constexpr std::uint32_t kMiniSectorSize = 1u << kMiniSectorShift;  // 64
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;  // smaller streams live in the mini stream
inline constexpr std::uint32_t kEntriesPerFatSector = kSectorSize / 4;     // 128
inline constexpr std::uint32_t kHeaderFatSectors = 109;   // FAT sector numbers the header holds

// Sector numbers with a meaning of their own.
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;  // marks a DIFAT sector in the FAT
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;    // marks a FAT sector in the FAT
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;      // no sibling or child in the directory

// Header fields, as byte offsets into the 512-byte header sector.
inline constexpr std::uint32_t kHeaderMinorVersion = 24;
inline constexpr std::uint32_t kHeaderMajorVersion = 26;
inline constexpr std::uint32_t kHeaderByteOrder = 28;
inline constexpr std::uint32_t kHeaderSectorShift = 30;
inline constexpr std::uint32_t kHeaderMiniSectorShift = 32;
inline constexpr std::uint32_t kHeaderFatCount = 44;
inline constexpr std::uint32_t kHeaderFirstDirectory = 48;
inline constexpr std::uint32_t kHeaderMiniCutoff = 56;
inline constexpr std::uint32_t kHeaderFirstMiniFat = 60;
inline constexpr std::uint32_t kHeaderFirstDifat = 68;
inline constexpr std::uint32_t kHeaderDifatCount = 72;
inline constexpr std::uint32_t kHeaderDifat = 76;  // the first 109 FAT sector numbers

// Directory entries: 128 bytes each, four to a sector.
inline constexpr std::uint32_t kEntrySize = 128;
inline constexpr std::uint32_t kEntryNameBytes = 64;  // UTF-16 name with its NUL
inline constexpr std::uint32_t kEntryNameLength = 64;
inline constexpr std::uint32_t kEntryType = 66;
inline constexpr std::uint32_t kEntryColour = 67;
inline constexpr std::uint32_t kEntryLeft = 68;
inline constexpr std::uint32_t kEntryRight = 72;
inline constexpr std::uint32_t kEntryChild = 76;
inline constexpr std::uint32_t kEntryStart = 116;
inline constexpr std::uint32_t kEntrySizeLow = 120;

inline constexpr std::uint8_t kStorage = 1;  // entry types
inline constexpr std::uint8_t kStream = 2;
inline constexpr std::uint8_t kRoot = 5;

}  // namespace cfb

// ---- BIFF8 records ----------------------------------------------------------
namespace xlsrecord {

// The value records of the oldest workbooks (BIFF2), which the reader names
// rather than reads: a BIFF8 sheet should not hold them.
constexpr std::uint16_t kBlankBiff2 = 0x0001;
constexpr std::uint16_t kIntegerBiff2 = 0x0002;
constexpr std::uint16_t kNumberBiff2 = 0x0003;
constexpr std::uint16_t kLabelBiff2 = 0x0004;
constexpr std::uint16_t kBoolErrBiff2 = 0x0005;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCalcCount = 0x000C;
constexpr std::uint16_t kCalcMode = 0x000D;
constexpr std::uint16_t kPrecision = 0x000E;
constexpr std::uint16_t kRefMode = 0x000F;
constexpr std::uint16_t kDelta = 0x0010;
constexpr std::uint16_t kIteration = 0x0011;
constexpr std::uint16_t kHeader = 0x0014;
constexpr std::uint16_t kFooter = 0x0015;
constexpr std::uint16_t kExternSheet = 0x0017;
constexpr std::uint16_t kName = 0x0018;
constexpr std::uint16_t kSelection = 0x001D;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kPrintHeaders = 0x002A;
constexpr std::uint16_t kPrintGridlines = 0x002B;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kDefColWidth = 0x0055;
constexpr std::uint16_t kSaveRecalc = 0x005F;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kGuts = 0x0080;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kGridSet = 0x0082;
constexpr std::uint16_t kHCenter = 0x0083;
constexpr std::uint16_t kVCenter = 0x0084;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kCountry = 0x008C;
constexpr std::uint16_t kSetup = 0x00A1;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kMulBlank = 0x00BE;
constexpr std::uint16_t kMms = 0x00C1;
constexpr std::uint16_t kRString = 0x00D6;  // a text cell with formatting runs
constexpr std::uint16_t kDbCell = 0x00D7;
constexpr std::uint16_t kBookBool = 0x00DA;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kInterfaceHdr = 0x00E1;
constexpr std::uint16_t kInterfaceEnd = 0x00E2;
constexpr std::uint16_t kDrawingGroup = 0x00EB;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kTabId = 0x013D;
constexpr std::uint16_t kSupBook = 0x01AE;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kFormulaBiff3 = 0x0206;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kDefaultRowHeight = 0x0225;
constexpr std::uint16_t kTable = 0x0236;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kFormulaOld = 0x0406;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kSharedFormula = 0x04BC;
constexpr std::uint16_t kBof = 0x0809;

}  // namespace xlsrecord

// ---- BIFF8 fields -------------------------------------------------------------
namespace biff8 {

inline constexpr std::uint16_t kVersion = 0x0600;        // BOF version
inline constexpr std::uint16_t kGlobalsKind = 0x0005;    // BOF kind: workbook globals
inline constexpr std::uint16_t kWorksheetKind = 0x0010;  // BOF kind: worksheet
inline constexpr std::uint32_t kMaxRecordData = 8224;    // data bytes one record may carry
inline constexpr int kRowsPerBlock = 32;                 // rows per ROW block, one DBCELL each

// Offsets into a cell record's body: every cell record starts with these.
inline constexpr std::uint32_t kCellRow = 0;
inline constexpr std::uint32_t kCellColumn = 2;
inline constexpr std::uint32_t kCellXf = 4;
inline constexpr std::uint32_t kCellValue = 6;
inline constexpr std::uint32_t kMulRkEntrySize = 6;   // XF (2) and RK value (4)
inline constexpr std::uint32_t kXfFormat = 2;         // an XF record's number-format index

// A string's flags byte.
inline constexpr std::uint8_t kStringUtf16 = 0x01;
inline constexpr std::uint8_t kStringExtended = 0x04;
inline constexpr std::uint8_t kStringRich = 0x08;

// A FORMULA record's cached result: bytes 6 and 7 of the 8-byte result are
// 0xFFFF for a result that is not a number, byte 0 then says which.
inline constexpr std::uint8_t kResultString = 0;
inline constexpr std::uint8_t kResultBoolean = 1;
inline constexpr std::uint8_t kResultError = 2;
inline constexpr std::uint8_t kResultEmptyString = 3;

}  // namespace biff8

// ---- BIFF8 formula tokens ------------------------------------------------
namespace xlsptg {

constexpr std::uint8_t kAdd = 0x03;  // binary operators run from kAdd to kNotEqual
constexpr std::uint8_t kSubtract = 0x04;
constexpr std::uint8_t kMultiply = 0x05;
constexpr std::uint8_t kDivide = 0x06;
constexpr std::uint8_t kPower = 0x07;
constexpr std::uint8_t kConcat = 0x08;
constexpr std::uint8_t kLess = 0x09;
constexpr std::uint8_t kLessEqual = 0x0A;
constexpr std::uint8_t kEqual = 0x0B;
constexpr std::uint8_t kGreaterEqual = 0x0C;
constexpr std::uint8_t kGreater = 0x0D;
constexpr std::uint8_t kNotEqual = 0x0E;
constexpr std::uint8_t kUnaryPlus = 0x12;
constexpr std::uint8_t kUnaryMinus = 0x13;
constexpr std::uint8_t kPercent = 0x14;
constexpr std::uint8_t kParentheses = 0x15;
constexpr std::uint8_t kString = 0x17;
constexpr std::uint8_t kAttribute = 0x19;
constexpr std::uint8_t kBoolean = 0x1D;
constexpr std::uint8_t kInteger = 0x1E;
constexpr std::uint8_t kNumber = 0x1F;
// Tokens that name an operand or a call carry a class in bits 5 and 6; the
// values below are their reference-class forms.
constexpr std::uint8_t kFunction = 0x21;          // fixed argument count
constexpr std::uint8_t kFunctionVariable = 0x22;  // argument count byte first
constexpr std::uint8_t kReference = 0x24;
constexpr std::uint8_t kArea = 0x25;
constexpr std::uint8_t kClassBits = 0x60;
constexpr std::uint8_t kValueClass = 0x40;

// The reference-class form of a classed token (0x20 and above).
constexpr std::uint8_t withoutClass(std::uint8_t token) {
    return static_cast<std::uint8_t>((token & ~kClassBits) | 0x20);
}
constexpr std::uint8_t inClass(std::uint8_t token, std::uint8_t tokenClass) {
    return static_cast<std::uint8_t>((token & ~kClassBits) | tokenClass);
}

// In a reference's column field: row and column relative, and the column.
constexpr std::uint16_t kRelative = 0xC000;
constexpr std::uint16_t kColumnMask = 0x3FFF;
constexpr std::uint8_t kVariableArgumentMask = 0x7F;
constexpr std::uint16_t kFunctionMask = 0x7FFF;

// Attribute token flags.
constexpr std::uint8_t kAttributeChoose = 0x04;  // a jump table follows
constexpr std::uint8_t kAttributeSum = 0x10;     // SUM of one argument

}  // namespace xlsptg
