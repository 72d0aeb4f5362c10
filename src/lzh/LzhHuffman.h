#pragma once

#include <QtGlobal>

// Canonical Huffman codes as the LHA block format uses them: lengths 1..16, codes assigned in order of
// length and then symbol, most significant bit first.
class LzhHuffman
{
public:
    static constexpr int maxLength = 16;

    // Sets lens[0..count) to length-limited Huffman code lengths for freq. Returns the number of symbols
    // with a non-zero frequency; when that is below 2 every length stays 0 and the caller codes the block's
    // single symbol (if any) without bits.
    static int buildLengths(const quint32 *freq, int count, quint8 *lens);

    // Fills codes[0..count) from lens; symbols of length 0 get no code.
    static void makeCodes(const quint8 *lens, int count, quint16 *codes);
};
