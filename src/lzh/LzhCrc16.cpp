/*
 * Computes the archive CRC-16 one byte per step from a 256-entry table built at compile time;
 * passing a result back into update continues the CRC over the next buffer.
 */
#include "LzhCrc16.h"

#include <array>

namespace {

constexpr std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xA001u : value >> 1;
        table[i] = quint16(value);
    }
    return table;
}

constexpr auto crcTable = makeTable();

} // namespace

quint16 LzhCrc16::update(quint16 crc, const void *data, qsizetype size)
{
    auto bytes = static_cast<const uchar *>(data);
    unsigned value = crc;
    // The low byte selects the table entry and the high byte shifts down.
    for (qsizetype i = 0; i < size; ++i)
        value = crcTable[(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
    return quint16(value);
}
