#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Compresses data into an -lh5- stream (8 KB window LZSS with static Huffman blocks).
class LzhEncoder
{
public:
    // Returns the packed stream. When stopAbove is positive the work stops as soon as the output grows
    // beyond it and an empty array comes back: the caller then stores the data instead.
    static QByteArray compress(QByteArrayView data, qsizetype stopAbove = 0);
};
