// How database failures are told to the user: what happened and what to do first, in Japanese; the
// engine's own text only on the detail line.
#include "DataFailure.h"
#include "JapaneseFirst.h"

#include <QSet>
#include <QSqlError>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = DataFailure::Kind;

// Registers Kind with Qt's meta-type system, which QTest::addColumn and QFETCH need before Kind
// can be a column of the data-driven cases below.
Q_DECLARE_METATYPE(DataFailure::Kind)

class TestDataFailure : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a state code, empty when only the text is known, the driver's text, and the
    // kind expected. The "text only" rows check that the text alone, with no code, leads to the
    // same kind as the row that carries a code.
    void classifies_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Kind>("kind");
        // Texts as libpq and SQLite give them.
        QTest::newRow("server down, socket") << QString()
                                              << u"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: "
                                                 "No such file or directory\n\tIs the server running locally?"_s
                                              << Kind::Unreachable;
        QTest::newRow("server down, tcp")
            << QString() << u"connection to server at \"10.0.0.5\", port 5432 failed: Connection refused"_s
            << Kind::Unreachable;
        QTest::newRow("unknown host") << QString() << u"could not translate host name \"dbsrv\" to address"_s
                                      << Kind::Unreachable;
        QTest::newRow("closed under us") << QString()
                                         << u"server closed the connection unexpectedly\n\tThis probably means the "
                                            "server terminated abnormally"_s
                                         << Kind::ConnectionLost;
        // The driver appends its own words after the server's text. The row still has to come out
        // as ConnectionLost, and the whole text must later reappear unchanged on the detail line.
        QTest::newRow("administrator restart")
            << u"57P01"_s << u"FATAL: terminating connection due to administrator command QPSQL: unable to prepare"_s
            << Kind::ConnectionLost;
        QTest::newRow("administrator restart, text only")
            << QString() << u"FATAL:  terminating connection due to administrator command"_s << Kind::ConnectionLost;
        QTest::newRow("wrong password") << u"28P01"_s << u"FATAL: password authentication failed for user \"office\""_s
                                        << Kind::LoginRefused;
        QTest::newRow("no password") << QString() << u"fe_sendauth: no password supplied"_s << Kind::LoginRefused;
        QTest::newRow("unknown role") << QString() << u"FATAL:  role \"clerk\" does not exist"_s
                                      << Kind::LoginRefused;
        QTest::newRow("no rights") << u"42501"_s << u"ERROR: permission denied for table schema_version"_s
                                   << Kind::NoRights;
        QTest::newRow("no rights, text only")
            << QString() << u"ERROR:  permission denied for table adress"_s << Kind::NoRights;
        // SQLite's result codes arrive here as numbers in the state column. 517 keeps 5 in its low
        // byte, and with the same "locked" text it must come out as FileInUse, just as code 5
        // does.
        QTest::newRow("file busy") << u"5"_s << u"database is locked"_s << Kind::FileInUse;
        QTest::newRow("file locked text") << QString() << u"database is locked Unable to fetch row"_s
                                          << Kind::FileInUse;
        QTest::newRow("file gone") << u"10"_s << u"disk I/O error"_s << Kind::FileLost;
        QTest::newRow("file cannot open") << u"14"_s << u"unable to open database file"_s << Kind::FileLost;
        QTest::newRow("extended busy code") << u"517"_s << u"database is locked"_s << Kind::FileInUse;
        // Constraint failures on either engine are neither a connection problem nor a file
        // problem, so they fall to Other.
        QTest::newRow("duplicate key") << u"23505"_s << u"ERROR: duplicate key value violates unique constraint"_s
                                       << Kind::Other;
        QTest::newRow("unique on file") << u"19"_s << u"UNIQUE constraint failed: ADRESS.Tcode"_s << Kind::Other;
    }
    void classifies()
    {
        QFETCH(QString, state);
        QFETCH(QString, text);
        QFETCH(Kind, kind);
        // classify is checked twice: once on the raw state and text, and once on a QSqlError
        // carrying them as database text and native code. Both paths must agree on every row.
        QCOMPARE(DataFailure::classify(state, text), kind);
        QCOMPARE(DataFailure::classify(QSqlError(QString(), text, QSqlError::StatementError, state)), kind);

        // Japanese first, what to do in the first line; the engine's text alone on the last line.
        const QString message = DataFailure::message(u"連絡先の保存"_s, state, text);
        // The message is read line by line. The first line holds the Japanese action and reason,
        // and the second line starts the detail.
        const QStringList lines = message.split(u'\n');
        QVERIFY2(lines.size() >= 2, qPrintable(message));
        QVERIFY2(lines.front().startsWith(u"連絡先の保存に失敗しました。"_s), qPrintable(message));
        // The first line must contain the very text that reason() gives for the expected kind, so
        // the two functions cannot drift apart.
        QVERIFY2(lines.front().contains(DataFailure::reason(kind)), qPrintable(message));
        QVERIFY2(lines.front().endsWith(u"ください。"_s), qPrintable(message));
        QVERIFY2(lines.at(1).startsWith(u"詳細："_s), qPrintable(message));
        // Everything after the three-character 詳細： marker must equal the trimmed engine text. The
        // engine's words therefore appear only in the detail. Line breaks inside a libpq text are
        // kept, so the detail may run over several lines.
        QCOMPARE(message.mid(message.indexOf(u"詳細："_s) + 3), text.trimmed());
        // A letter at or below 0x7f is an ASCII letter. Digits, punctuation and every non-ASCII
        // character pass, so the first line may carry numbers but no English word.
        for (const QChar c : lines.front())
            QVERIFY2(c.unicode() > 0x7f || !c.isLetter(), qPrintable(lines.front())); // no English in it
    }

    // Seven kinds are listed, and the set must end with seven entries. Two kinds sharing one
    // reason text would shrink it.
    void reasonsDiffer()
    {
        // Each kind says its own thing; the no-rights one names the administrator and the grant.
        QSet<QString> seen;
        for (Kind kind : {Kind::Other, Kind::Unreachable, Kind::ConnectionLost, Kind::LoginRefused, Kind::NoRights,
                          Kind::FileInUse, Kind::FileLost})
            seen.insert(DataFailure::reason(kind));
        QCOMPARE(seen.size(), 7);
        QVERIFY(DataFailure::reason(Kind::NoRights).contains(u"管理者に権限の付与を依頼してください"_s));
        QVERIFY(DataFailure::reason(Kind::FileInUse).contains(u"使用中"_s));
        // A detail made only of whitespace yields no detail line at all, rather than a bare
        // marker.
        QVERIFY(DataFailure::detailLine(u"  "_s).isEmpty());
    }

    // A text shown alone must start in Japanese; a driver's own words become the detail line.
    void japaneseComesFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("japanese");
        // The rows mix English driver and libpq texts, full-width Japanese, half-width katakana
        // (which must count as Japanese), and a text whose Japanese sits only on its second line,
        // which must not count.
        QTest::newRow("driver text") << u"Driver not loaded Driver not loaded"_s << false;
        QTest::newRow("libpq text") << u"server closed the connection unexpectedly"_s << false;
        QTest::newRow("Japanese") << u"送信履歴を読めません：データベースが開かれていません。"_s << true;
        QTest::newRow("half-width kana") << u"ｺﾋﾟｰできません"_s << true;
        QTest::newRow("Japanese only below") << u"Error\n詳細：接続できません"_s << false;
    }
    void japaneseComesFirst()
    {
        QFETCH(QString, text);
        QFETCH(bool, japanese);
        // The detector is checked first. Then japaneseFirst must give a Japanese first line in
        // every case. A Japanese text passes unchanged; any other text is kept whole after a line
        // break and 詳細：.
        QCOMPARE(DataFailure::hasJapaneseFirstLine(text), japanese);
        const QString shown = DataFailure::japaneseFirst(text);
        QVERIFY(DataFailure::hasJapaneseFirstLine(shown));
        if (japanese)
            QCOMPARE(shown, text);
        else
            QVERIFY2(shown.endsWith(u"\n詳細："_s + text), qPrintable(shown));
    }
};

// Builds main with a QCoreApplication only, since none of these cases needs widgets.
QTEST_GUILESS_MAIN(TestDataFailure)
#include "tst_DataFailure.moc"
