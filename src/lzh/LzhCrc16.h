#pragma once

#include <QtGlobal>

// CRC-16 with polynomial 0x8005 in reflected form, initial value 0 (the "ARC" variant LHA stores).
class LzhCrc16
{
public:
    static quint16 update(quint16 crc, const void *data, qsizetype size);
};
