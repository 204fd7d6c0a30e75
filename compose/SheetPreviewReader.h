#pragma once

#include <filesystem>
#include <string>

#include "platform/quicklook/PreviewController.h"

// The file preview shows a spreadsheet's cells through the program's own
// sheet reader: .xls, .xlsx and .csv files, told apart by their ending as
// the import tells them.
//
// Thread safety: reads through the one sheet the process may have open, so a
// call waits while another thread (an import) has a sheet open.

// Reads at most `maxRows` rows of the sheet at `path` from its first row,
// each cell as the import reads it (texts, numbers as the sheet shows them,
// TRUE and FALSE). Cells past what the preview shows are not read: they stay
// empty, and only the widest row keeps their count. False with the reason in
// `error` when the sheet cannot be read.
bool readSheetForPreview(const std::filesystem::path& path, int maxRows, pf::quicklook::SheetContents& contents,
                         std::string& error);

// Registers readSheetForPreview with the file preview; the program does it
// once at start.
void registerSheetPreviewReader();
