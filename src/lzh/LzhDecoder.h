#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

// Decodes -lh5-, -lh6- and -lh7- streams (LZSS with static Huffman blocks; 8, 32 or 64 KB window).
class LzhDecoder
{
public:
    // Receives decoded data in order; returning false stops the work.
    using Sink = std::function<bool(QByteArrayView)>;

    // windowBits is 13, 15 or 16. Produces exactly originalSize bytes or fails with a reason in *error.
    static bool decode(QByteArrayView packed, int windowBits, qint64 originalSize, const Sink &sink,
                       QString *error);
};
