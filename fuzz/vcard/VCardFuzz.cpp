// libFuzzer entry: reads the input as a vCard file.
#include "VCardReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    VCardReader::looksLikeVCard(bytes);
    VCardReader::parse(bytes);
    return 0;
}
