// libFuzzer entry: parses the input as an MLSD and as a LIST listing.
#include "FtpListParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView listing(reinterpret_cast<const char *>(data), qsizetype(size));
    FtpListParser::parse(listing, true, QDate(2026, 12, 13));
    FtpListParser::parse(listing, false, QDate(2026, 12, 13));
    return 0;
}
