// Round trips through the lh5 encoder and the decoder, and the decoder's behaviour on broken streams.
#include "LzhDecoder.h"
#include "LzhEncoder.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds the same bytes for the same seed, each byte drawn below alphabet, so an alphabet of 4
// yields only byte values 0 to 3 and many short repeats.
QByteArray randomBytes(qsizetype size, quint32 seed, int alphabet = 256)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(generator.bounded(alphabet));
    return data;
}

bool decodeAll(const QByteArray &packed, int windowBits, qint64 size, QByteArray *out, QString *error)
{
    out->clear();
    // Appends every chunk the decoder hands over, and returning true asks it to keep going; the
    // result is the decoder's own success flag.
    return LzhDecoder::decode(packed, windowBits, size, [out](QByteArrayView chunk) {
        out->append(chunk.data(), chunk.size());
        return true;
    }, error);
}

} // namespace

class TestLzhCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("one byte") << "x"_ba;
        QTest::newRow("two equal bytes") << "aa"_ba;
        QTest::newRow("one byte repeated") << QByteArray(300000, 'z');
        QTest::newRow("random") << randomBytes(70000, 1);
        QTest::newRow("four letters") << randomBytes(300000, 2, 4);
        QString numbers;
        for (int i = 0; i < 60000; ++i)
            numbers += QString::number(i * 7919 % 100003) + u'\n';
        QTest::newRow("numbers") << numbers.toLatin1();
        // Repeats at the far end of the window and just beyond it.
        const QByteArray block = randomBytes(8191, 3);
        // The second copy starts 8191 bytes after the first, and the third starts at 16383, 8192
        // bytes after the second and 16383 after the first.
        QTest::newRow("window edge") << block + block + randomBytes(1, 4) + block;
        QByteArray mixed;
        for (int i = 0; i < 40; ++i)
            mixed += (i % 3 ? randomBytes(5000, quint32(i)) : QByteArray(7000, char('a' + i % 26)));
        QTest::newRow("changing statistics") << mixed;
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        const QByteArray packed = LzhEncoder::compress(data);
        QByteArray unpacked;
        QString error;
        // Decodes with 13 window bits and the exact original size, showing the decoder's error
        // text if it fails.
        QVERIFY2(decodeAll(packed, 13, data.size(), &unpacked, &error), qPrintable(error));
        QCOMPARE(unpacked.size(), data.size());
        QVERIFY(unpacked == data);
    }

    void compressesRedundantData()
    {
        const QByteArray text = QByteArray("Tarnwick Email bulk sender, address book line.\r\n").repeated(5000);
        // 5000 copies of one short line must pack to under a fiftieth of their size.
        QVERIFY(LzhEncoder::compress(text).size() < text.size() / 50);
    }

    void givesUpAboveLimit()
    {
        const QByteArray noise = randomBytes(200000, 9);
        // The second argument is a size limit; random bytes are not expected to fit under their
        // own size minus one, so an empty result is required.
        QVERIFY(LzhEncoder::compress(noise, noise.size() - 1).isEmpty());
    }

    void brokenStreamFails_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("flipAt");
        QTest::newRow("truncated to half") << 50 << -1;
        QTest::newRow("only the block size") << 2 << -1;
        QTest::newRow("empty") << 0 << -1;
        QTest::newRow("table bits flipped") << 100 << 3;
    }

    void brokenStreamFails()
    {
        QFETCH(int, cut);
        QFETCH(int, flipAt);
        QString text;
        for (int i = 0; i < 20000; ++i)
            text += QString::number(i) + u',';
        const QByteArray data = text.toLatin1();
        QByteArray packed = LzhEncoder::compress(data);
        // cut is a percentage kept, e.g. 50 on a 1000-byte stream keeps 500 bytes, and 0 leaves
        // nothing.
        packed.truncate(packed.size() * cut / 100);
        if (flipAt >= 0)
            packed[flipAt] = char(packed[flipAt] ^ 0x5A);
        QByteArray unpacked;
        QString error;
        const bool ok = decodeAll(packed, 13, data.size(), &unpacked, &error);
        // A flipped table may still decode, but never to the original bytes.
        QVERIFY(!ok || unpacked != data);
        if (!ok)
            QVERIFY(!error.isEmpty());
    }

    void sinkCanStop()
    {
        // Two million bytes make the decoder deliver more than one chunk, so a single call shows
        // that returning false stops it at once and makes decode fail.
        const QByteArray data = randomBytes(2000000, 5, 16);
        int calls = 0;
        QString error;
        const bool ok = LzhDecoder::decode(LzhEncoder::compress(data), 13, data.size(), [&](QByteArrayView) {
            ++calls;
            return false;
        }, &error);
        QVERIFY(!ok);
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestLzhCodec)
#include "tst_LzhCodec.moc"
