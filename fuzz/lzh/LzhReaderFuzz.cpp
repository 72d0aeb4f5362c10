// libFuzzer entry: parses an archive and decodes every entry, discarding the output.
#include "LzhReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LzhReader reader;
    reader.open(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const LzhEntry &entry : reader.entries()) {
        QString error;
        reader.extract(entry, [](QByteArrayView) { return true; }, &error);
    }
    return 0;
}
