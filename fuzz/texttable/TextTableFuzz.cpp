// libFuzzer entry: reads the input as a CSV or TAB-separated text file of customers.
#include "TextTableReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ImportTable table;
    QString message;
    TextTableReader::read(bytes, table, &message);
    return 0;
}
