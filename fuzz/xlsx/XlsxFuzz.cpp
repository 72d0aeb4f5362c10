// libFuzzer entry: reads the input as an .xlsx workbook, every sheet.
#include "SpreadsheetReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SpreadsheetReader reader;
    // An input that is not accepted as a workbook ends here.
    if (!reader.openXlsxBytes(bytes))
        return 0;
    // At most the first four sheets are read, whatever the number of sheet names.
    for (int sheet = 0; sheet < reader.sheetNames().size() && sheet < 4; ++sheet) {
        ImportTable table;
        // The callback answers true only for a cell reading 会社名.
        reader.readSheet(sheet, table, nullptr, [](const QString &cell) { return cell == QStringLiteral("会社名"); });
    }
    return 0;
}
