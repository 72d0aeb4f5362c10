/*
 * Decodes LHA static-Huffman LZSS streams into a caller's sink. BitReader serves bits most
 * significant first from a 64-bit buffer. StreamDecoder owns that reader and three HuffmanTables,
 * and at each block start it reads a 16-bit token count, the code-length code, the literal/length
 * table and the position table, in that order. decode takes tokens one at a time, writing literals
 * and window copies into a buffer whose first window bytes hold history. It hands each finished
 * chunk to the sink and then slides the newest window bytes to the front.
 */
#include "LzhDecoder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Literal/length code 256 stands for length 3, so code 509 is length 256.
constexpr int minMatch = 3;
constexpr int literalCodes = 510;
constexpr int lengthCodes = 19;
constexpr int countBits = 9;
constexpr int lengthBits = 5;
constexpr int maxCodeLength = 16;
constexpr qsizetype chunkSize = 256 * 1024;

// Keeps unread bits left-aligned in m_buffer with m_count of them valid; after refill at least 57
// are valid, which covers any peek of up to 32 bits.
class BitReader
{
public:
    BitReader(const quint8 *data, qsizetype size) : m_pos(data), m_end(data + size) { refill(); }

    void refill()
    {
        if (m_count > 56)
            return;
        // Loads eight bytes but advances only by whole bytes that fit, e.g. with m_count 10 it
        // advances 6 bytes to m_count 58. Bits below the counted ones may already hold the
        // following stream bits, and ORing those same bits in again on the next load leaves them
        // unchanged.
        if (m_end - m_pos >= 8) {
            quint64 word;
            std::memcpy(&word, m_pos, 8);
            word = qFromBigEndian(word);
            m_buffer |= word >> m_count;
            const int bytes = (63 - m_count) >> 3;
            m_pos += bytes;
            m_count += bytes * 8;
            return;
        }
        // Near the end bytes are taken one at a time, and past m_end zero bytes are fed and
        // counted in m_overrun, so a truncated stream ends in an error instead of reads beyond
        // m_end.
        while (m_count <= 56) {
            quint64 byte = 0;
            if (m_pos < m_end)
                byte = *m_pos++;
            else
                ++m_overrun;
            m_buffer |= byte << (56 - m_count);
            m_count += 8;
        }
    }

    // n is 1..32 and at most m_count after a refill.
    quint32 peek(int n) const { return quint32(m_buffer >> (64 - n)); }
    void skip(int n)
    {
        m_buffer <<= n;
        m_count -= n;
    }
    quint32 get(int n)
    {
        // peek(0) would shift a 64-bit value by 64, so a zero-width read returns here.
        if (n == 0)
            return 0;
        if (m_count < n)
            refill();
        const quint32 value = peek(n);
        skip(n);
        return value;
    }
    // Reading far past the end means the stream is truncated or garbage.
    bool exhausted() const { return m_overrun > 8; }
    // True when fed zero bits were consumed: e.g. 2 fed bytes are 16 bits, so with only 10 bits
    // still buffered, 6 padding bits were read.
    bool overran() const { return m_overrun * 8 > m_count; }

private:
    const quint8 *m_pos;
    const quint8 *m_end;
    quint64 m_buffer = 0;
    int m_count = 0;
    qint64 m_overrun = 0;
};

// Canonical Huffman decoding: symbols sorted by code length, the first code and first sorted index
// per length, and a lookup table indexed by the next fastBits bits for codes that short.
class HuffmanTable
{
public:
    // Builds the decoding table; false when the lengths describe no valid prefix code.
    bool build(const quint8 *lens, int count, int fastBits)
    {
        m_single = -1;
        m_fastBits = fastBits;
        std::fill(std::begin(m_lengthCount), std::end(m_lengthCount), quint16(0));
        for (int i = 0; i < count; ++i)
            ++m_lengthCount[lens[i]];
        // Length 0 marks an unused symbol and takes no code space.
        m_lengthCount[0] = 0;
        quint32 kraft = 0;
        for (int len = 1; len <= maxCodeLength; ++len)
            kraft += quint32(m_lengthCount[len]) << (maxCodeLength - len);
        // Kraft sum scaled to 2^16: over-subscribed lengths are refused, while an incomplete code
        // is accepted and its unused patterns decode as -1.
        if (kraft > (1u << maxCodeLength))
            return false;

        // Canonical codes: lengths A=1, B=2, C=2 give firstCode 0 for length 1 and 2 for length 2,
        // so A is 0, B is 10 and C is 11.
        quint32 code = 0;
        quint16 offset = 0;
        for (int len = 1; len <= maxCodeLength; ++len) {
            m_firstCode[len] = code;
            m_firstIndex[len] = offset;
            offset += m_lengthCount[len];
            code = (code + m_lengthCount[len]) << 1;
        }
        m_sorted.assign(offset, 0);
        quint16 fill[maxCodeLength + 1];
        std::copy(std::begin(m_firstIndex), std::end(m_firstIndex), fill);
        for (int i = 0; i < count; ++i) {
            if (lens[i])
                m_sorted[fill[lens[i]]++] = quint16(i);
        }

        // Each code of length len fills 2^(fastBits-len) slots with (symbol << 8) | len; with
        // fastBits 8 the example gives A slots 0-127, B 128-191 and C 192-255. A zero slot means a
        // longer or unused code.
        m_fast.assign(size_t(1) << fastBits, 0);
        for (int len = 1; len <= std::min(fastBits, maxCodeLength); ++len) {
            for (int k = 0; k < m_lengthCount[len]; ++k) {
                const quint32 symbol = m_sorted[m_firstIndex[len] + k];
                const quint32 start = (m_firstCode[len] + k) << (fastBits - len);
                const quint32 span = 1u << (fastBits - len);
                std::fill_n(m_fast.begin() + start, span, (symbol << 8) | quint32(len));
            }
        }
        return true;
    }

    void setSingle(int symbol) { m_single = symbol; }

    // Returns the symbol or -1 for a bit pattern that no code uses.
    int decode(BitReader &bits) const
    {
        // A single-symbol table consumes no bits; the next build clears this state.
        if (m_single >= 0)
            return m_single;
        bits.refill();
        const quint32 entry = m_fast[bits.peek(m_fastBits)];
        if (entry) {
            bits.skip(int(entry & 0xFF));
            return int(entry >> 8);
        }
        const quint32 window = bits.peek(maxCodeLength);
        // Codes longer than fastBits are tried length by length on the top 16 bits; the unsigned
        // index wraps for codes below firstCode, which the first test excludes.
        for (int len = m_fastBits + 1; len <= maxCodeLength; ++len) {
            const quint32 code = window >> (maxCodeLength - len);
            const quint32 index = code - m_firstCode[len];
            if (code >= m_firstCode[len] && index < m_lengthCount[len]) {
                bits.skip(len);
                return m_sorted[m_firstIndex[len] + index];
            }
        }
        return -1;
    }

private:
    int m_single = -1;
    int m_fastBits = 0;
    quint16 m_lengthCount[maxCodeLength + 1] = {};
    quint32 m_firstCode[maxCodeLength + 1] = {};
    quint16 m_firstIndex[maxCodeLength + 1] = {};
    std::vector<quint16> m_sorted;
    std::vector<quint32> m_fast;
};

class StreamDecoder
{
public:
    StreamDecoder(QByteArrayView packed, int windowBits)
        : m_bits(reinterpret_cast<const quint8 *>(packed.data()), packed.size()),
          m_positionCodes(windowBits + 1),
          m_positionBits(windowBits > 13 ? 5 : 4)
    {
    }

    // Reads the code-length or position table: a count, or a zero count followed by the one symbol
    // every code decodes to. Each length is 3 bits, with 7 followed by ones adding one each and a
    // closing zero; after the skipAfter-th length a 2-bit field skips that many zero lengths, and
    // skipAfter -1 never triggers.
    bool readSmallLengths(HuffmanTable &table, int count, int fieldBits, int skipAfter)
    {
        const int n = int(m_bits.get(fieldBits));
        if (n == 0) {
            const int only = int(m_bits.get(fieldBits));
            if (only >= count)
                return false;
            table.setSingle(only);
            return true;
        }
        if (n > count)
            return false;
        // Room for the 19 length codes or the 17 position codes of a 16-bit window.
        quint8 lens[32] = {};
        int i = 0;
        while (i < n) {
            int len = int(m_bits.get(3));
            if (len == 7) {
                while (m_bits.get(1)) {
                    // Caps the unary run so a stream of ones cannot push a length past 16 or loop
                    // on padding.
                    if (++len > maxCodeLength || m_bits.exhausted())
                        return false;
                }
            }
            lens[i++] = quint8(len);
            if (i == skipAfter) {
                const int zeros = int(m_bits.get(2));
                if (i + zeros > n)
                    return false;
                i += zeros;
            }
        }
        return table.build(lens, count, 8);
    }

    // Lengths are coded with m_lengths: symbols 3 and up give length symbol - 2, 0 one zero, 1 a
    // run of 3-18 zeros from 4 bits, 2 a run of 20-531 zeros from 9 bits. Codes past n keep length
    // 0.
    bool readLiteralLengths()
    {
        const int n = int(m_bits.get(countBits));
        if (n == 0) {
            const int only = int(m_bits.get(countBits));
            if (only >= literalCodes)
                return false;
            m_literals.setSingle(only);
            return true;
        }
        if (n > literalCodes)
            return false;
        quint8 lens[literalCodes] = {};
        int i = 0;
        while (i < n) {
            const int symbol = m_lengths.decode(m_bits);
            if (symbol < 0)
                return false;
            if (symbol > 2) {
                lens[i++] = quint8(symbol - 2);
                continue;
            }
            int zeros = 1;
            if (symbol == 1)
                zeros = int(m_bits.get(4)) + 3;
            else if (symbol == 2)
                zeros = int(m_bits.get(countBits)) + 20;
            if (i + zeros > n)
                return false;
            i += zeros;
        }
        return m_literals.build(lens, literalCodes, 12);
    }

    // The length-code table must be read before the literal table that is coded with it.
    bool readBlockHeader()
    {
        m_blockLeft = m_bits.get(16);
        // A zero token count is reported as damage.
        if (m_blockLeft == 0)
            return false;
        if (!readSmallLengths(m_lengths, lengthCodes, lengthBits, 3))
            return false;
        if (!readLiteralLengths())
            return false;
        return readSmallLengths(m_positions, m_positionCodes, m_positionBits, -1);
    }

    BitReader m_bits;
    HuffmanTable m_lengths;
    HuffmanTable m_literals;
    HuffmanTable m_positions;
    quint32 m_blockLeft = 0;
    int m_positionCodes;
    int m_positionBits;
};

} // namespace

// When the sink returns false, this returns false and leaves *error untouched.
bool LzhDecoder::decode(QByteArrayView packed, int windowBits, qint64 originalSize, const Sink &sink, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const qsizetype window = qsizetype(1) << windowBits;
    StreamDecoder stream(packed, windowBits);

    // History lives in front of the output; the original format starts with a window full of spaces.
    std::vector<quint8> buffer(size_t(window + chunkSize + 512), quint8(' '));
    quint8 *const base = buffer.data();
    // Output starts after the history, so a back-reference of up to window bytes stays inside the
    // buffer; the extra 512 bytes take a match of up to 256 bytes that crosses window + chunkSize
    // before the flush.
    qsizetype pos = window;
    qint64 remaining = originalSize;
    const QString damaged = u"圧縮データが壊れています"_s;

    while (remaining > 0) {
        // The first pass lands here because m_blockLeft starts at 0.
        if (stream.m_blockLeft == 0) {
            if (stream.m_bits.exhausted())
                return fail(u"圧縮データが途中で切れています"_s);
            if (!stream.readBlockHeader())
                return fail(damaged);
        }
        --stream.m_blockLeft;
        const int code = stream.m_literals.decode(stream.m_bits);
        if (code < 0)
            return fail(damaged);
        if (code < 256) {
            base[pos++] = quint8(code);
            --remaining;
        } else {
            int length = code - 256 + minMatch;
            int positionCode = stream.m_positions.decode(stream.m_bits);
            if (positionCode < 0)
                return fail(damaged);
            // Position code p gives distance p + 1 for p 0 or 1, otherwise 2^(p-1) + (p-1 extra
            // bits) + 1: p 5 with extra 3 gives 16 + 3 + 1 = 20 bytes back.
            qsizetype back = positionCode;
            if (positionCode > 1)
                back = (qsizetype(1) << (positionCode - 1)) + stream.m_bits.get(positionCode - 1);
            ++back;
            // The last match is cut to the bytes still owed, so exactly originalSize bytes come
            // out.
            if (length > remaining)
                length = int(remaining);
            const quint8 *from = base + pos - back;
            quint8 *to = base + pos;
            // Overlapping copies go byte by byte so a short distance repeats: back 1 with length 5
            // writes one byte five times.
            if (back >= length) {
                std::memcpy(to, from, size_t(length));
            } else {
                for (int k = 0; k < length; ++k)
                    to[k] = from[k];
            }
            pos += length;
            remaining -= length;
        }
        // Flushes a full chunk or the last bytes after the truncation check, then keeps the newest
        // window bytes in front as history.
        if (pos >= window + chunkSize || remaining == 0) {
            if (stream.m_bits.exhausted())
                return fail(u"圧縮データが途中で切れています"_s);
            if (!sink(QByteArrayView(reinterpret_cast<const char *>(base + window), pos - window)))
                return false;
            std::memmove(base, base + pos - window, size_t(window));
            pos = window;
        }
    }
    // Consumed padding bits mean the data ended before the last token.
    if (stream.m_bits.overran())
        return fail(u"圧縮データが途中で切れています"_s);
    return true;
}
