// libFuzzer entry: parses the input as a whole message and as a header block.
#include "BounceParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView message(reinterpret_cast<const char *>(data), qsizetype(size));
    const BounceReport report = BounceParser::parse(message);
    for (const BounceRecipient &recipient : report.recipients)
        BounceParser::statusMeaning(recipient.status);
    BounceParser::headersLookLikeBounce(message);
    return 0;
}
