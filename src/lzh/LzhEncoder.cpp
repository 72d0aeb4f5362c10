/*
 * Compresses a buffer into the 13-bit-window static-Huffman LZSS stream that LzhDecoder reads.
 * compress walks the input with lazy matching, asking MatchFinder's hash chains for the longest
 * earlier match and passing literals and matches to BlockWriter. BlockWriter counts frequencies
 * per 4096-token segment, merges segments into a block while the estimate favours one block, and
 * writes each block's tables and codes through BitWriter, which packs bits most significant first.
 * A positive stopAbove turns any output larger than it into an empty result.
 */
#include "LzhEncoder.h"

#include "LzhHuffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int windowBits = 13;
constexpr int maxDistance = (1 << windowBits) - 1;
constexpr int minMatch = 3;
constexpr int maxMatch = 256;
constexpr int literalCodes = 256 + maxMatch - minMatch + 1; // 510
constexpr int positionCodes = windowBits + 1;               // 14
constexpr int positionBits = 4;
constexpr int lengthCodes = 19;
constexpr int lengthBits = 5;
constexpr int countBits = 9;
// Token counts are written in 16 bits, which caps a block at this many tokens.
constexpr int blockTokens = 0xFFFF;
constexpr size_t segmentTokens = 4096;

constexpr int hashBits = 15;
constexpr int hashSize = 1 << hashBits;
constexpr int chainSize = 1 << windowBits;
// Text of a few words repeated in random order puts hundreds of candidates for every 3-byte prefix in
// the window; a shorter chain misses the longest match there and costs about 5 % in size.
constexpr int maxChain = 512;
// A pending match of goodLength quarters the chain search, one of niceLength ends it, and one of
// maxLazy is taken without trying the next position.
constexpr int goodLength = 16;
constexpr int niceLength = 160;
constexpr int maxLazy = 48;

class BitWriter
{
public:
    explicit BitWriter(QByteArray &out) : m_out(out) { }

    // Appends the low bits of value and writes four bytes whenever 32 are collected, so fewer than
    // 32 stay pending; a width of 0 writes nothing, which single-symbol tables rely on.
    void put(int bits, quint32 value)
    {
        m_buffer = (m_buffer << bits) | (value & ((quint64(1) << bits) - 1));
        m_count += bits;
        if (m_count >= 32) {
            m_count -= 32;
            const quint32 word = quint32(m_buffer >> m_count);
            const char bytes[4] = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
            m_out.append(bytes, 4);
        }
    }

    // The last partial byte is padded with zero bits at its low end.
    void flush()
    {
        while (m_count >= 8) {
            m_count -= 8;
            m_out.append(char(m_buffer >> m_count));
        }
        if (m_count > 0) {
            m_out.append(char(m_buffer << (8 - m_count)));
            m_count = 0;
        }
    }

    // Counts only whole pending bytes, a lower bound used for the stopAbove check.
    qsizetype size() const { return m_out.size() + m_count / 8; }

private:
    QByteArray &m_out;
    quint64 m_buffer = 0;
    int m_count = 0;
};

struct Token
{
    quint16 code;     // literal byte, or 256 + length - 3
    quint16 distance; // distance - 1 for matches
};

// Number of significant bits, 0 for 0; for a stored distance this is the position code, e.g.
// stored 19 (binary 10011) gives 5.
int bitLength(unsigned value)
{
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

struct Frequencies
{
    quint32 literal[literalCodes] = {};
    quint32 position[positionCodes] = {};

    void add(const Frequencies &other)
    {
        for (int i = 0; i < literalCodes; ++i)
            literal[i] += other.literal[i];
        for (int i = 0; i < positionCodes; ++i)
            position[i] += other.position[i];
    }

    // Rough size in bits of a block with these counts: codes plus a guess for the tables.
    quint64 estimatedBits() const
    {
        quint8 lens[literalCodes];
        // The fixed 64 bits and 4 bits per symbol that buildLengths reports stand in for the block
        // header and tables.
        quint64 bits = 64;
        const int usedLiterals = LzhHuffman::buildLengths(literal, literalCodes, lens);
        for (int i = 0; i < literalCodes; ++i)
            bits += quint64(literal[i]) * lens[i];
        bits += quint64(usedLiterals) * 4;
        const int usedPositions = LzhHuffman::buildLengths(position, positionCodes, lens);
        for (int i = 0; i < positionCodes; ++i)
            bits += quint64(position[i]) * lens[i];
        bits += quint64(usedPositions) * 4;
        return bits;
    }
};

// Collects tokens in segments; a segment joins the open block unless its statistics differ enough that a
// block of its own is smaller.
class BlockWriter
{
public:
    // Room for a full block plus one segment: m_tokens holds the open block's m_blockCount tokens
    // followed by the current segment's.
    explicit BlockWriter(BitWriter &bits) : m_bits(bits) { m_tokens.reserve(blockTokens + segmentTokens); }

    void literal(quint8 byte)
    {
        m_tokens.push_back({byte, 0});
        ++m_segment.literal[byte];
        if (m_tokens.size() - m_blockCount == segmentTokens)
            closeSegment();
    }

    void match(int length, int distance)
    {
        const quint16 code = quint16(256 + length - minMatch);
        const quint16 stored = quint16(distance - 1);
        m_tokens.push_back({code, stored});
        ++m_segment.literal[code];
        ++m_segment.position[bitLength(stored)];
        if (m_tokens.size() - m_blockCount == segmentTokens)
            closeSegment();
    }

    void finish()
    {
        // Closes the partial last segment, then writes the open block; empty input writes no
        // block, so compress returns an empty array.
        if (m_tokens.size() > m_blockCount)
            closeSegment();
        if (m_blockCount)
            writeBlock(m_blockCount, m_block);
        m_tokens.clear();
        m_blockCount = 0;
    }

private:
    void closeSegment()
    {
        const size_t segmentCount = m_tokens.size() - m_blockCount;
        // A segment always joins an empty block; otherwise only if the total stays within the
        // 16-bit count and the merged estimate is no larger than the two apart.
        bool join = m_blockCount == 0;
        if (!join && m_blockCount + segmentCount <= size_t(blockTokens)) {
            Frequencies merged = m_block;
            merged.add(m_segment);
            join = merged.estimatedBits() <= m_block.estimatedBits() + m_segment.estimatedBits();
        }
        if (join) {
            m_block.add(m_segment);
            m_blockCount += segmentCount;
        } else {
            // Writes the open block from the front of m_tokens, drops those tokens and makes the
            // segment the new open block.
            writeBlock(m_blockCount, m_block);
            m_tokens.erase(m_tokens.begin(), m_tokens.begin() + qsizetype(m_blockCount));
            m_block = m_segment;
            m_blockCount = segmentCount;
        }
        m_segment = Frequencies();
    }

private:
    // Small code-length tables: 3 bits per length, 7 and above continued in unary.
    void writeSmallLengths(const quint8 *lens, int count, int countFieldBits, int skipAfter)
    {
        // Trailing zero lengths are not sent; the decoder leaves uncounted symbols at length 0.
        while (count > 0 && lens[count - 1] == 0)
            --count;
        m_bits.put(countFieldBits, quint32(count));
        int i = 0;
        while (i < count) {
            const int len = lens[i++];
            // For len 9 the low 6 bits of 0xFFFE are 111110, which the decoder reads back as 7
            // plus two ones.
            if (len <= 6)
                m_bits.put(3, quint32(len));
            else
                m_bits.put(len - 3, 0xFFFEu); // "111", len-7 ones, then a zero
            if (i == skipAfter) {
                int zeros = 0;
                // Only the three symbols after skipAfter can be skipped in the 2-bit field; the
                // field is written even when it is 0, as the decoder always reads it.
                while (i < 6 && i < count && lens[i] == 0) {
                    ++i;
                    ++zeros;
                }
                m_bits.put(2, quint32(zeros));
            }
        }
    }

    // Walks the literal/length code lengths as the run-length symbols that describe them.
    template<typename Emit>
    void forEachLengthSymbol(int count, Emit visit) const
    {
        // Calls visit(symbol, extra bit count, extra value) in stream order; it runs twice per
        // block, once to count frequencies and once to write, so both passes see the same
        // sequence.
        int i = 0;
        while (i < count) {
            const int len = m_literalLens[i++];
            if (len) {
                visit(len + 2, 0, 0);
                continue;
            }
            int zeros = 1;
            while (i < count && m_literalLens[i] == 0) {
                ++i;
                ++zeros;
            }
            if (zeros <= 2) {
                for (int k = 0; k < zeros; ++k)
                    visit(0, 0, 0);
            } else if (zeros <= 18) {
                visit(1, 4, zeros - 3);
            } else if (zeros == 19) {
                visit(0, 0, 0);
                visit(1, 4, 15);
            } else {
                visit(2, countBits, zeros - 20);
            }
        }
    }

    void writeBlock(size_t tokenCount, const Frequencies &freq)
    {
        m_bits.put(16, quint32(tokenCount));

        const int usedLiterals = LzhHuffman::buildLengths(freq.literal, literalCodes, m_literalLens);
        // Fewer than two used literal codes: an empty length-code table (count 0, symbol 0), then
        // count 0 and the one symbol, which the decoder returns without reading bits.
        if (usedLiterals < 2) {
            const int only = int(std::find_if(std::begin(freq.literal), std::end(freq.literal),
                                              [](quint32 f) { return f != 0; })
                                 - std::begin(freq.literal));
            m_bits.put(lengthBits, 0);
            m_bits.put(lengthBits, 0);
            m_bits.put(countBits, 0);
            m_bits.put(countBits, quint32(only));
        } else {
            LzhHuffman::makeCodes(m_literalLens, literalCodes, m_literalCodes);
            int count = literalCodes;
            while (count > 0 && m_literalLens[count - 1] == 0)
                --count;
            quint32 lengthFreq[lengthCodes] = {};
            forEachLengthSymbol(count, [&](int symbol, int, int) { ++lengthFreq[symbol]; });
            quint8 lengthLens[lengthCodes];
            quint16 lengthCodeTable[lengthCodes];
            const int usedLengths = LzhHuffman::buildLengths(lengthFreq, lengthCodes, lengthLens);
            // One length symbol is sent as count 0 plus that symbol, and its zeroed lengths make
            // each later length symbol cost no bits, as in the decoder's single-symbol table.
            if (usedLengths < 2) {
                const int only = int(std::find_if(std::begin(lengthFreq), std::end(lengthFreq),
                                                  [](quint32 f) { return f != 0; })
                                     - std::begin(lengthFreq));
                m_bits.put(lengthBits, 0);
                m_bits.put(lengthBits, quint32(only));
                std::fill(std::begin(lengthLens), std::end(lengthLens), quint8(0));
                std::fill(std::begin(lengthCodeTable), std::end(lengthCodeTable), quint16(0));
            } else {
                LzhHuffman::makeCodes(lengthLens, lengthCodes, lengthCodeTable);
                writeSmallLengths(lengthLens, lengthCodes, lengthBits, 3);
            }
            m_bits.put(countBits, quint32(count));
            forEachLengthSymbol(count, [&](int symbol, int extraBits, int extra) {
                m_bits.put(lengthLens[symbol], lengthCodeTable[symbol]);
                if (extraBits)
                    m_bits.put(extraBits, quint32(extra));
            });
        }

        quint8 positionLens[positionCodes];
        quint16 positionCodeTable[positionCodes];
        const int usedPositions = LzhHuffman::buildLengths(freq.position, positionCodes, positionLens);
        // With no match in the block find_if runs off the end, so 0 is written as the symbol.
        if (usedPositions < 2) {
            const int only = int(std::find_if(std::begin(freq.position), std::end(freq.position),
                                              [](quint32 f) { return f != 0; })
                                 - std::begin(freq.position));
            m_bits.put(positionBits, 0);
            m_bits.put(positionBits, quint32(only == positionCodes ? 0 : only));
            std::fill(std::begin(positionCodeTable), std::end(positionCodeTable), quint16(0));
        } else {
            LzhHuffman::makeCodes(positionLens, positionCodes, positionCodeTable);
            writeSmallLengths(positionLens, positionCodes, positionBits, -1);
        }

        // Each token is its literal/length code, and for a match the position code plus the low
        // bits - 1 bits of distance - 1: stored 19 gives code 5 and extra bits 0011.
        for (size_t t = 0; t < tokenCount; ++t) {
            const Token &token = m_tokens[t];
            m_bits.put(m_literalLens[token.code], m_literalCodes[token.code]);
            if (token.code >= 256) {
                const int bits = bitLength(token.distance);
                m_bits.put(positionLens[bits], positionCodeTable[bits]);
                if (bits > 1)
                    m_bits.put(bits - 1, token.distance);
            }
        }
    }

    BitWriter &m_bits;
    std::vector<Token> m_tokens;
    size_t m_blockCount = 0;
    Frequencies m_block;
    Frequencies m_segment;
    quint8 m_literalLens[literalCodes] = {};
    quint16 m_literalCodes[literalCodes] = {};
};

// m_head maps a 3-byte hash to the newest inserted position, and m_prev links each position to the
// previous one with that hash.
class MatchFinder
{
public:
    MatchFinder(const quint8 *data, qsizetype size) : m_data(data), m_size(size), m_head(hashSize, -1), m_prev(chainSize, -1)
    {
    }

    void insert(qsizetype pos)
    {
        if (pos + minMatch > m_size)
            return;
        const unsigned h = hash(pos);
        m_prev[pos & (chainSize - 1)] = m_head[h];
        m_head[h] = qint32(pos);
    }

    // Best match at pos (found before pos is inserted); returns its length, 0 when below minMatch.
    int find(qsizetype pos, int atLeast, int &distance) const
    {
        const qsizetype available = m_size - pos;
        if (available < minMatch)
            return 0;
        const int limit = int(std::min<qsizetype>(available, maxMatch));
        const quint8 *current = m_data + pos;
        // Only matches longer than atLeast count, so the search starts from that length and stops
        // at once when no longer match fits in limit.
        int best = std::max(atLeast, minMatch - 1);
        if (best >= limit)
            return 0;
        int chain = atLeast >= goodLength ? maxChain / 4 : maxChain;
        qint32 candidate = m_head[hash(pos)];
        while (candidate >= 0 && chain-- > 0) {
            const qsizetype back = pos - candidate;
            // Chains run from newer to older positions, so the first candidate beyond maxDistance
            // ends the search.
            if (back <= 0 || back > maxDistance)
                break;
            const quint8 *earlier = m_data + candidate;
            // The byte at index best is compared first, since a candidate that differs there
            // cannot beat best; the first two bytes are checked because different prefixes can
            // share a hash, and the scan then starts at index 2.
            if (earlier[best] == current[best] && earlier[0] == current[0] && earlier[1] == current[1]) {
                int len = 2;
                while (len < limit && earlier[len] == current[len])
                    ++len;
                if (len > best) {
                    best = len;
                    distance = int(back);
                    if (len >= niceLength || len == limit)
                        break;
                }
            }
            const qint32 older = m_prev[candidate & (chainSize - 1)];
            // A link that is not older than its candidate comes from a reused ring slot; following
            // it could loop.
            if (older >= candidate)
                break;
            candidate = older;
        }
        return best >= minMatch && best > atLeast ? best : 0;
    }

private:
    unsigned hash(qsizetype pos) const
    {
        const quint32 v = quint32(m_data[pos]) | quint32(m_data[pos + 1]) << 8 | quint32(m_data[pos + 2]) << 16;
        return (v * 2654435761u) >> (32 - hashBits);
    }

    const quint8 *m_data;
    qsizetype m_size;
    std::vector<qint32> m_head;
    std::vector<qint32> m_prev;
};

} // namespace

QByteArray LzhEncoder::compress(QByteArrayView input, qsizetype stopAbove)
{
    QByteArray out;
    out.reserve(input.size() / 2 + 64);
    BitWriter bits(out);
    BlockWriter blocks(bits);
    const auto data = reinterpret_cast<const quint8 *>(input.data());
    const qsizetype size = input.size();
    MatchFinder finder(data, size);

    // Lazy matching: a match is taken only when the next position does not start a longer one.
    qsizetype pos = 0;
    int pendingLength = 0;
    int pendingDistance = 0;
    while (pos < size) {
        // Runs only when pos lands on a multiple of 65536, which a match can jump over; the check
        // after flushing covers the rest.
        if (stopAbove > 0 && (pos & 0xFFFF) == 0 && bits.size() > stopAbove)
            return {};
        int distance = 0;
        int length = 0;
        if (pendingLength < maxLazy)
            length = finder.find(pos, pendingLength, distance);
        if (pendingLength && length <= pendingLength) {
            // The match that started at pos - 1 wins; pos itself is already inside it.
            blocks.match(pendingLength, pendingDistance);
            finder.insert(pos);
            // pos - 1 was inserted on the last pass; pos through end - 1 are inserted so later
            // matches can start inside this one.
            const qsizetype end = pos - 1 + pendingLength;
            for (qsizetype p = pos + 1; p < end; ++p)
                finder.insert(p);
            pos = end;
            pendingLength = 0;
            continue;
        }
        // The match at pos is longer, so the byte at pos - 1 goes out as a literal: pending 5 at
        // pos - 1 and 7 at pos give a literal and then the length-7 match pending.
        if (pendingLength)
            blocks.literal(data[pos - 1]);
        finder.insert(pos);
        if (length) {
            pendingLength = length;
            pendingDistance = distance;
        } else {
            blocks.literal(data[pos]);
            pendingLength = 0;
        }
        ++pos;
    }
    if (pendingLength)
        blocks.match(pendingLength, pendingDistance);
    blocks.finish();
    bits.flush();
    // stopAbove 0 or less disables the limit; an empty result means the output passed stopAbove or
    // the input was empty.
    if (stopAbove > 0 && out.size() > stopAbove)
        return {};
    return out;
}
