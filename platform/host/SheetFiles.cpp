#include "internal/SheetFiles.h"

#include "core/Exception.h"

namespace host {

std::string writeSheetFile(const SheetSnapshot&, SheetFileFormat) {
    throw core::Exception(core::WString(u"Spreadsheet files are not available on this server"));
}

const char* sheetFileMimeType(SheetFileFormat format) {
    switch (format) {
        case SheetFileFormat::Html: return "text/html";
        case SheetFileFormat::Csv: return "text/csv";
        case SheetFileFormat::Text: return "text/plain";
        case SheetFileFormat::Xlsx: return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    }
    return "application/octet-stream";
}

const char* sheetFileExtension(SheetFileFormat format) {
    switch (format) {
        case SheetFileFormat::Html: return "html";
        case SheetFileFormat::Csv: return "csv";
        case SheetFileFormat::Text: return "txt";
        case SheetFileFormat::Xlsx: return "xlsx";
    }
    return "bin";
}

}  // namespace host
