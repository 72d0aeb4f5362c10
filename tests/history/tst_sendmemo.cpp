// The send memo rendered to PDF and read back with an independent reader (poppler's pdftotext).
#include "SendMemo.h"
#include "SendMemoPrinter.h"
#include "SendMemoRenderer.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Converts tenths of a millimetre, the unit of the layout's positions, to PDF points: an inch is
// 254 tenths and 72 points, so 800 tenths come to about 226.8 points.
constexpr double PointsPerTenth = 72.0 / 254.0;
// pdftotext places a line's box from the font's own ascent; a millimetre covers the difference.
constexpr double Tolerance = 10 * PointsPerTenth;

// One word as pdftotext -bbox reports it: its page counted from zero, its box in points measured
// from the page's top-left corner, and its text with the reader's entities undone.
struct Word
{
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
};

// A line of the page as the reader found it: its words joined, its box.
struct Line
{
    // The page counts from zero as in Word. xMin and yMin come from the line's first word after
    // sorting, and xMax is the rightmost edge among all its words.
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0;
    QString text; // without blanks
};

// Only the reader's entities are undone: an ideograph that comes back as a Kangxi radical (日 as
// U+2F47) is a fault of the memo, since the saved PDF could not be searched for it.
QString unescaped(QString text)
{
    text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    // &amp; is undone last, so a typed "&lt;" that the reader wrote as "&amp;lt;" comes back as
    // "&lt;" and not as "<".
    text.replace(u"&amp;"_s, u"&"_s);
    return text;
}

// Returns the whole text of every page, as pdftotext prints it in UTF-8 to standard output. A
// reader that fails or runs past 20 seconds ends the whole test run through qFatal.
QString plainText(const QString &pdf)
{
    QProcess reader;
    reader.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
    if (!reader.waitForFinished(20000) || reader.exitCode() != 0)
        qFatal("pdftotext failed: %s", reader.readAllStandardError().constData());
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// Runs pdftotext -bbox and rebuilds lines from its word boxes. *pages receives the number of page
// elements seen, so it is zero if the output has none.
QList<Line> readLines(const QString &pdf, int *pages)
{
    QProcess reader;
    reader.start(u"pdftotext"_s, {u"-bbox"_s, pdf, u"-"_s});
    if (!reader.waitForFinished(20000) || reader.exitCode() != 0)
        qFatal("pdftotext failed: %s", reader.readAllStandardError().constData());
    const QString html = QString::fromUtf8(reader.readAllStandardOutput());
    // One pattern covers both tokens. A bare "<page " start, with no captures, moves on to the
    // next page, and a word element yields its four coordinates and its text.
    static const QRegularExpression token(
        uR"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"_s);
    QList<Word> words;
    // Starts at -1 so that the first page element makes it 0.
    int page = -1;
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(u"<page"_s)) {
            ++page;
            continue;
        }
        words.append({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                      m.captured(4).toDouble(), unescaped(m.captured(5))});
    }
    *pages = page + 1;
    // Orders by page, then by top. Tops within 2 points count as one row, ordered left to right,
    // so a line's words arrive together and in reading order.
    std::sort(words.begin(), words.end(), [](const Word &a, const Word &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.yMin - b.yMin) > 2)
            return a.yMin < b.yMin;
        return a.xMin < b.xMin;
    });
    QList<Line> lines;
    for (const Word &word : words) {
        // A word joins the last line when it is on the same page and its top is within 2 points of
        // the line's first word. Words are joined with no blank, which is why every comparison
        // strips blanks from the expected text.
        if (!lines.isEmpty() && lines.last().page == word.page && std::abs(lines.last().yMin - word.yMin) <= 2) {
            lines.last().text += word.text;
            lines.last().xMax = std::max(lines.last().xMax, word.xMax);
            continue;
        }
        lines.append({word.page, word.xMin, word.yMin, word.xMax, word.text});
    }
    return lines;
}

QString withoutBlanks(QString text)
{
    // Drops ASCII spaces and U+3000 ideographic spaces, the two blanks the tests type, since line
    // texts carry neither.
    return text.remove(u' ').remove(u'\u3000');
}

// Returns the first line whose text equals the given text without blanks, or null. The pointer
// points into lines and is valid only as long as that list lives.
const Line *find(const QList<Line> &lines, const QString &text)
{
    for (const Line &line : lines) {
        if (line.text == withoutBlanks(text))
            return &line;
    }
    return nullptr;
}

} // namespace

class SendMemoTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Paints the memo into memo.pdf in the shared temporary folder, overwriting the previous
    // test's file, and returns its path. The device is prepared before the layout is built and
    // painted, and a paint that reports nothing ends the run.
    QString write(const SendMemo &memo)
    {
        const QString file = dir.filePath(u"memo.pdf"_s);
        QPdfWriter writer(file);
        prepareSendMemoDevice(writer);
        const SendMemoLayout layout(memo);
        if (!paintSendMemo(layout, writer))
            qFatal("nothing painted");
        return file;
    }

    // Writes the memo and reads it back as lines in one step, setting *pages as readLines does.
    QList<Line> render(const SendMemo &memo, int *pages) { return readLines(write(memo), pages); }

private slots:
    void initTestCase()
    {
        // Every other test shells out to pdftotext, so its absence fails here at once rather than
        // as a qFatal in the middle of a test.
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QFAIL("pdftotext (poppler-utils) is needed");
        QVERIFY(dir.isValid());
    }

    void dateText_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        // Full-width digits without zero padding: March 5 gives ３月５日, not ０３月０５日.
        QTest::newRow("single digits") << QDate(2018, 3, 5) << u"送信日 ２０１８年３月５日"_s;
        QTest::newRow("two digits") << QDate(2026, 12, 13) << u"送信日 ２０２６年１２月１３日"_s;
    }

    void dateText()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(sendMemoDateText(date), text);
    }

    void aShortMemoStandsWhereTheLayoutPutsIt()
    {
        // Three body lines, each ended by CR LF including the last, and a sender name with an
        // ASCII space inside.
        SendMemo memo{u"お見積りのご案内"_s, u"一行目の本文です\r\n二行目の本文です\r\n三行目の本文です\r\n"_s,
                      QDate(2018, 3, 5), u"株式会社 山田商事"_s};
        int pages = 0;
        const QList<Line> lines = render(memo, &pages);
        QCOMPARE(pages, 1);

        const Line *subject = find(lines, memo.subject);
        QVERIFY(subject);
        // Positions are tenths turned to points and must match within a millimetre. The subject's
        // left edge is at 800 tenths and its top at 350 tenths, about 226.8 and 99.2 points.
        QVERIFY(std::abs(subject->xMin - 800 * PointsPerTenth) < Tolerance);
        QVERIFY(std::abs(subject->yMin - 350 * PointsPerTenth) < Tolerance);

        const Line *date = find(lines, u"送信日 ２０１８年３月５日"_s);
        QVERIFY2(date, "the date in full-width digits");
        // The date and the company line are right aligned: both right edges fall on 2000 tenths,
        // about 566.9 points, while their tops differ.
        QVERIFY(std::abs(date->xMax - 2000 * PointsPerTenth) < Tolerance);
        QVERIFY(std::abs(date->yMin - 240 * PointsPerTenth) < Tolerance);

        const Line *company = find(lines, u"株式会社 山田商事"_s);
        QVERIFY2(company, "the user's own sender name");
        QVERIFY(std::abs(company->xMax - 2000 * PointsPerTenth) < Tolerance);
        QVERIFY(std::abs(company->yMin - 280 * PointsPerTenth) < Tolerance);

        // Body line i is expected at FirstBodyTop plus 60 tenths per line, so the third line is
        // 120 tenths below the first.
        const QStringList body{u"一行目の本文です"_s, u"二行目の本文です"_s, u"三行目の本文です"_s};
        for (int i = 0; i < body.size(); ++i) {
            const Line *line = find(lines, body[i]);
            QVERIFY2(line, qPrintable(body[i]));
            QVERIFY(std::abs(line->xMin - 300 * PointsPerTenth) < Tolerance);
            // Under the subject, one line apart.
            const double top = (SendMemoLayout::FirstBodyTop + 60 * i) * PointsPerTenth;
            QVERIFY2(std::abs(line->yMin - top) < Tolerance, qPrintable(QString::number(line->yMin)));
            // Each body line's top must be at least 14 points, about 4.9 millimetres, below the
            // subject's top.
            QVERIFY(line->yMin > subject->yMin + 14);
        }
        const Line *notice = find(lines, sendMemoNotice());
        QVERIFY(notice);
        QVERIFY(std::abs(notice->xMin - 300 * PointsPerTenth) < Tolerance);
        // The notice is expected at line index 4, FirstBodyTop plus 240 tenths, which leaves index
        // 3 empty between the body and the notice.
        QVERIFY(std::abs(notice->yMin - (SendMemoLayout::FirstBodyTop + 60 * 4) * PointsPerTenth) < Tolerance);
        // Seven lines in all: subject, date, company, three body lines and the notice. Any stray
        // text on the page would raise the count.
        QCOMPARE(lines.size(), 7);
    }

    // The paper goes to the user's customers: the company line is the user's sender name, blanks
    // around it dropped, and without one there is no company line at all.
    void theCompanyLineIsTheUsers_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("line");
        QTest::newRow("sender name") << u"有限会社 みどり印刷"_s << u"有限会社 みどり印刷"_s;
        // An ideographic space and ASCII spaces around the name are trimmed, while the name itself
        // stays.
        QTest::newRow("blanks around") << u"\u3000 山田商事 "_s << u"山田商事"_s;
        // A null name here and a name of only blanks in the next row both expect no line. The
        // empty expected value selects the no-company branch below.
        QTest::newRow("no sender name") << QString() << QString();
        QTest::newRow("only blanks") << u" \u3000"_s << QString();
    }

    void theCompanyLineIsTheUsers()
    {
        QFETCH(QString, company);
        QFETCH(QString, line);
        // Every row uses the same subject, body and date, and only the company varies.
        const QString file = write({u"件名"_s, u"本文"_s, QDate(2026, 12, 13), company});
        const QString text = plainText(file);
        // Whatever the company row, the plain text must not contain this katakana name anywhere.
        QVERIFY2(!text.contains(u"ターンウィック"_s), qPrintable(text));
        int pages = 0;
        const QList<Line> lines = readLines(file, &pages);
        // Collects lines whose top lies within a millimetre of 280 tenths, the company line's
        // place. The date at 240 tenths is 40 tenths away and never falls in.
        QList<Line> atCompanyTop;
        for (const Line &found : lines) {
            if (std::abs(found.yMin - 280 * PointsPerTenth) < Tolerance)
                atCompanyTop << found;
        }
        if (line.isEmpty()) {
            QVERIFY(atCompanyTop.isEmpty());
            QCOMPARE(lines.size(), 4); // subject, date, body, notice
        } else {
            QCOMPARE(atCompanyTop.size(), 1);
            // Compared without blanks, since line texts have none, so the "blanks around" row
            // expects just the name.
            QCOMPARE(atCompanyTop.first().text, withoutBlanks(line));
            QVERIFY(std::abs(atCompanyTop.first().xMax - 2000 * PointsPerTenth) < Tolerance);
        }
    }

    // A saved memo is searched and copied from: every character comes back as the one typed, not as
    // a Kangxi radical or a radical supplement that shares its glyph in some fonts.
    void theTextComesBackAsTyped()
    {
        const QString body = u"日月火水木金土の文書。一人、見る、方、立つ、高い、長い、用いる、言う。"_s;
        const QString file = write({u"日程の文案"_s, body, QDate(2026, 1, 31), u"文月商店"_s});
        const QString text = plainText(file);
        // Any code unit from 0x2E80 to 0x2FDF fails the test, which then reports its four-digit
        // hex code and the whole text.
        for (const QChar c : text) {
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF,
                     qPrintable(u"U+%1 in: "_s.arg(c.unicode(), 4, 16, QChar(u'0')) + text));
        }
        // Blanks and line breaks are removed so that a body the layout wraps still compares as one
        // string. The date is therefore checked without the blank after its label.
        const QString flat = withoutBlanks(text).remove(u'\n');
        QVERIFY2(flat.contains(body), qPrintable(text));
        QVERIFY(flat.contains(u"日程の文案"_s));
        QVERIFY(flat.contains(u"文月商店"_s));
        QVERIFY(flat.contains(u"送信日２０２６年１月３１日"_s));
    }

    void aLongBodyGoesOnToFurtherPages()
    {
        QStringList body;
        // The numbers are zero-padded to three digits, so each of the 120 lines is distinct and
        // can be matched in order below.
        for (int i = 1; i <= 120; ++i)
            body << u"本文の%1行目"_s.arg(i, 3, 10, QChar(u'0'));
        int pages = 0;
        // This memo gets no sender name, only subject, body and date.
        const QList<Line> lines = render({u"件名"_s, body.join(u'\n'), QDate(2026, 12, 13)}, &pages);
        QVERIFY(pages > 1);
        // The page count read from the PDF must match the one the layout computes for the same
        // memo.
        QCOMPARE(pages, SendMemoLayout({u"件名"_s, body.join(u'\n'), QDate(2026, 12, 13)}).pageCount());

        QStringList found;
        for (const Line &line : lines) {
            if (line.text.startsWith(u"本文の"_s)) {
                found << line.text;
                // No body line may start at or below the layout's bottom edge.
                QVERIFY(line.yMin < SendMemoLayout::BottomEdge * PointsPerTenth);
            }
        }
        QCOMPARE(found, body); // every line, in order, once
        const Line *notice = find(lines, sendMemoNotice());
        QVERIFY(notice);
        // The notice is on the last page, which is pages - 1 when counting from zero.
        QCOMPARE(notice->page, pages - 1);
        const Line *last = find(lines, body.last());
        QCOMPARE(last->page, notice->page);
        // The notice sits 120 tenths, two line steps of 60, below the last body line. This check
        // allows one point, which is tighter than Tolerance.
        QVERIFY(std::abs(notice->yMin - last->yMin - 120 * PointsPerTenth) < 1);
        // Continued pages start at the body's top.
        const Line *firstOnSecond = nullptr;
        // Lines are sorted by page and then by top, so the first line with page 1 is the topmost
        // one on the second page.
        for (const Line &line : lines) {
            if (line.page == 1) {
                firstOnSecond = &line;
                break;
            }
        }
        QVERIFY(firstOnSecond);
        // The top of the second page's first line is expected at 200 tenths, about 56.7 points.
        QVERIFY(std::abs(firstOnSecond->yMin - 200 * PointsPerTenth) < Tolerance);
    }

    void aLongLineWrapsAtTheRightEdge()
    {
        QString line;
        // One hundred hiragana with no blanks or breaks, too wide for one line between 300 and
        // 2000 tenths.
        for (int i = 0; i < 10; ++i)
            line += u"あいうえおかきくけこ"_s;
        int pages = 0;
        const QList<Line> lines = render({u"件名"_s, line, QDate(2026, 12, 13)}, &pages);
        QString joined;
        for (const Line &found : lines) {
            // Only body pieces are collected. The subject at 350 tenths and the date at 240 tenths
            // lie above 400 tenths, and the notice is skipped by its text.
            if (found.text != withoutBlanks(sendMemoNotice()) && found.yMin > 400 * PointsPerTenth) {
                joined += found.text;
                // A right edge may pass 2000 tenths by at most one point.
                QVERIFY(found.xMax <= 2000 * PointsPerTenth + 1);
                QVERIFY(std::abs(found.xMin - 300 * PointsPerTenth) < Tolerance);
            }
        }
        // Joined back together, the pieces must give the line exactly, with no character lost,
        // doubled or reordered by the wrap.
        QCOMPARE(joined, line);
        QVERIFY(lines.size() >= 2 + 3 + 1); // subject and date, three pieces at least, notice
    }

    void anEmptyBodyPrintsNothing()
    {
        SendMemo memo{u"件名"_s, QString(), QDate(2026, 12, 13)};
        // An empty body gives zero pages, and printSendMemo with no parent then returns false.
        QCOMPARE(SendMemoLayout(memo).pageCount(), 0);
        QVERIFY(!printSendMemo(nullptr, memo));
        // Either no top-level widget exists, or none of them is modal, so no dialog was left open.
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
    }

    void thePreviewShowsTheMemo()
    {
        // These keep -1 and empty strings if no preview dialog is ever seen, and the comparisons
        // below then fail.
        int previewPages = -1;
        QString title;
        QStringList fieldNames;
        QString zoomLabel;
        // The preview is modal: a timer looks at it and closes it (any other modal box too, so
        // that a wrong window cannot hang the test).
        QTimer poll;
        // Runs inside the modal loop that printSendMemo enters. The locals are captured by
        // reference, which holds because printSendMemo returns before they go out of scope.
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
                title = preview->windowTitle();
                if (auto *widget = preview->findChild<QPrintPreviewWidget *>())
                    previewPages = widget->pageCount();
                // Qt's own fields: a reader says what each is for, and the zoom's related label.
                for (QLineEdit *edit : preview->findChildren<QLineEdit *>())
                    if (!qobject_cast<QComboBox *>(edit->parentWidget()))
                        fieldNames << edit->accessibleName();
                // Line edits inside a combo box were skipped above, so each combo is counted once,
                // by its own accessible name. The text of any label whose buddy is that combo is
                // kept as the zoom field's label.
                for (QComboBox *box : preview->findChildren<QComboBox *>()) {
                    fieldNames << box->accessibleName();
                    for (QLabel *label : preview->findChildren<QLabel *>())
                        if (label->buddy() == box)
                            zoomLabel = label->text();
                }
            }
            // Closes whatever modal widget is active, the preview or any other, so that
            // printSendMemo can return.
            modal->close();
        });
        // Polls every 20 milliseconds.
        poll.start(20);
        QVERIFY(printSendMemo(nullptr, {u"件名"_s, u"本文"_s, QDate(2026, 12, 13)}));
        QCOMPARE(title, u"送信メモ印刷"_s);
        QCOMPARE(previewPages, 1);
        fieldNames.sort();
        // Exactly two named fields are expected, the page number edit and the zoom box. They are
        // sorted so their order in the dialog does not matter.
        QCOMPARE(fieldNames, (QStringList{u"表示するページの番号"_s, u"表示倍率"_s}));
        QCOMPARE(zoomLabel, u"表示倍率"_s);
    }
};

// A full QApplication is needed, since the preview test opens real widgets.
QTEST_MAIN(SendMemoTest)
#include "tst_sendmemo.moc"
