/*
 * Drives Settings against an INI file in a temporary directory. Items are read and written through
 * GetRegFiler, readString and writeString, and the raw bytes on disk are compared, so each test
 * fixes both the value read back and the exact file layout. init gives every test a fresh path
 * with no file and an empty error list. makeStore builds a Settings on that path whose reported
 * errors go into m_errors. Passwords pass through a MemorySecretStore that a test can make
 * unavailable or failing, to show where a password ends up and who may read the file.
 */
#include "ActionError.h"
#include "ListFile.h"
#include "MailSettings.h"
#include "SecretStore.h"
#include "Settings.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The path is set again by init before each test; the file itself is written only by writeRaw
    // or by the store.
    QString m_file;
    // Texts handed to the error reporter of a store made by makeStore.
    QStringList m_errors;

    // Writes the bytes exactly, replacing any earlier content, so a test can choose the line
    // endings, encoding and byte-order mark itself.
    void writeRaw(const QByteArray &bytes)
    {
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, for example when no write ever created
    // it.
    QByteArray readRaw() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The reporter captures this, so errors from any store built here land in m_errors.
    Settings makeStore(SecretStore *secrets = nullptr)
    {
        Settings store(secrets);
        store.setIniFileName(m_file);
        store.setErrorReporter([this](const QString &text) { m_errors << text; });
        return store;
    }

private slots:
    void init()
    {
        m_file = m_dir.filePath(u"FKANSET.INI"_s);
        // Removing a file that does not exist does no harm, so every test starts without a file.
        QFile::remove(m_file);
        m_errors.clear();
    }

    // Each row gives an item, the file contents (a null array means no file is written) and the
    // expected text. Spinmax rows compare the integer turned into text.
    void readsStoredText_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("integerOrText");

        QTest::newRow("Spinmax absent gives its default") << u"Spinmax"_s << QByteArray() << u"5000"_s;
        QTest::newRow("Spinmax abc gives 0") << u"Spinmax"_s << "[Group\\16]\r\ninteger=abc\r\n"_ba << u"0"_s;
        QTest::newRow("Spinmax -3") << u"Spinmax"_s << "[Group\\16]\r\ninteger=-3\r\n"_ba << u"-3"_s;
        // Both "$10" and "0x10" read as 0, so only plain decimal is taken as a number.
        QTest::newRow("Spinmax hex is not decimal") << u"Spinmax"_s << "[Group\\16]\r\ninteger=$10\r\n"_ba << u"0"_s;
        QTest::newRow("Spinmax 0x hex is not decimal")
            << u"Spinmax"_s << "[Group\\16]\r\ninteger=0x10\r\n"_ba << u"0"_s;
        QTest::newRow("section and key in other case") << u"Spinmax"_s << "[GROUP\\16]\r\nINTEGER=42\r\n"_ba << u"42"_s;
        QTest::newRow("blanks around a value dropped")
            << u"GR01"_s << "[Group\\01]\r\ntext=  本社  \r\n"_ba << u"本社"_s;
        QTest::newRow("one pair of single quotes dropped")
            << u"GR02"_s << "[Group\\02]\r\nText='abc'\r\n"_ba << u"abc"_s;
        // Only the outer pair is dropped, so ""abc"" reads as "abc" with its quotes.
        QTest::newRow("one pair of double quotes dropped")
            << u"GR02"_s << "[Group\\02]\r\nText=\"\"abc\"\"\r\n"_ba << u"\"abc\""_s;
        // The quotes must match: 'abc" is kept whole.
        QTest::newRow("unmatched quote kept") << u"GR02"_s << "[Group\\02]\r\nText='abc\"\r\n"_ba << u"'abc\""_s;
        QTest::newRow("a key of another section is not read") << u"GR02"_s << "[Group\\01]\r\nText=x\r\n"_ba << u""_s;
        QTest::newRow("template category default") << u"Tmail07"_s << QByteArray() << u"督促・苦情・抗議"_s;
        QTest::newRow("LF-only file") << u"MID"_s << "[ADD\\11]\nText=user\n"_ba << u"user"_s;
    }
    void readsStoredText()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, file);
        QFETCH(QString, integerOrText);
        // A null array means no file at all, which is not the same case as an empty file.
        if (!file.isNull())
            writeRaw(file);
        Settings store = makeStore();
        if (item == u"Spinmax"_s)
            QCOMPARE(QString::number(store.GetRegFiler(item).AsInteger()), integerOrText);
        else
            QCOMPARE(store.GetRegFiler(item).AsString(), integerOrText);
        // No row may report an error.
        QVERIFY(m_errors.isEmpty());
    }

    void readsBooleans_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("1") << "1"_ba << true;
        QTest::newRow("0") << "0"_ba << false;
        QTest::newRow("2") << "2"_ba << true;
        // Only the low eight bits count: 256 is 0x100, whose low byte is zero, so it reads false,
        // while 257 (0x101) reads true. "true" and "$1" are not decimal and read false.
        QTest::newRow("256: low 8 bits are zero") << "256"_ba << false;
        QTest::newRow("257") << "257"_ba << true;
        QTest::newRow("the word true") << "true"_ba << false;
        QTest::newRow("hex is not decimal") << "$1"_ba << false;
    }
    void readsBooleans()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, expected);
        if (!stored.isNull())
            writeRaw("[check\\01]\r\nboolean="_ba + stored + "\r\n"_ba);
        Settings store = makeStore();
        QCOMPARE(store.GetRegFiler(u"sasi"_s).AsBoolean(), expected);
    }

    void findsItemsWithoutRegardToCase()
    {
        Settings store = makeStore();
        store.GetRegFiler(u"reple"_s).setAsString(u"山田"_s);
        store.GetRegFiler(u"packforda"_s).setAsString(u"/tmp/x"_s);
        // The key's case comes from the item's own definition, TEXT for reple and Text for
        // packforda, not from the spelling the caller used.
        QCOMPARE(readRaw(), "[ADD\\06]\r\nTEXT=山田\r\n[Ten\\12]\r\nText=/tmp/x\r\n"_ba);
        QCOMPARE(store.GetRegFiler(u"REPLE"_s).AsString(), u"山田"_s);
    }

    void unknownItemReportsAndDoesNothing()
    {
        Settings store = makeStore();
        RegFiler &filer = store.GetRegFiler(u"NoSuchItem"_s);
        // An unknown item reports once. The filer returned ignores writes, reads back as empty
        // text and 0, and no file is created.
        QCOMPARE(m_errors, QStringList{u"[' NoSuchItem '] is invalid."_s});
        filer.setAsString(u"x"_s);
        QCOMPARE(filer.AsString(), QString());
        QCOMPARE(filer.AsInteger(), 0);
        QVERIFY(!QFile::exists(m_file));
    }

    void missingFileNameReports()
    {
        Settings store;
        store.setErrorReporter([this](const QString &text) { m_errors << text; });
        // Without a file name, reads fall back to the default (5000) and the missing file object
        // is reported.
        QCOMPARE(store.GetRegFiler(u"Spinmax"_s).AsInteger(), 5000);
        QCOMPARE(m_errors, QStringList{u"can not create Inifile object."_s});
    }

    void writesKeepTheLayout()
    {
        writeRaw("[Main\\01]\r\ntext=/data\r\n[Group\\01]\r\ntext=A\r\n; comment\r\n"_ba);
        Settings store = makeStore();
        store.GetRegFiler(u"GR15"_s).setAsString(u"営業"_s);
        store.GetRegFiler(u"GR01"_s).setAsString(u"本社"_s);
        store.GetRegFiler(u"Spinmax"_s).setAsInteger(-12);
        store.GetRegFiler(u"group1"_s).setAsBoolean(true);
        // Lines already present, including the comment, stay where they were, and a replaced value
        // keeps the file's lowercase text key. New sections are appended in the order they were
        // written: Group\15, Group\16, check\02.
        QCOMPARE(readRaw(),
                 "[Main\\01]\r\ntext=/data\r\n[Group\\01]\r\ntext=本社\r\n; comment\r\n"
                 "[Group\\15]\r\nText=営業\r\n[Group\\16]\r\ninteger=-12\r\n[check\\02]\r\nboolean=1\r\n"_ba);
    }

    // A close that saves every page's items writes the file once; what was not changed is not rewritten.
    void aBatchWritesOnceAndAnUnchangedValueNotAtAll()
    {
        writeRaw("[Group\\01]\r\ntext=A\r\n"_ba);
        // A second name for the same file: it stays the file only while nobody replaces it.
        const QString link = m_dir.filePath(u"same-file"_s);
        QFile::remove(link);
        // A hard link gives the file a second name. If the store replaced the file rather than
        // writing into it, the link would still name the old content, and the bytes appended
        // through it would not show up in m_file.
        QCOMPARE(::link(QFile::encodeName(m_file).constData(), QFile::encodeName(link).constData()), 0);
        Settings store = makeStore();
        store.GetRegFiler(u"GR01"_s).setAsString(u"A"_s);
        QVERIFY(QFile(link).open(QIODevice::ReadOnly)); // still there
        QVERIFY(QFile(m_file).size() == QFile(link).size());
        {
            QFile alias(link);
            QVERIFY(alias.open(QIODevice::Append));
            alias.write("\r\n");
        }
        // The appended line is visible through m_file, so writing an unchanged value neither
        // rewrote nor replaced the file.
        QCOMPARE(readRaw(), "[Group\\01]\r\ntext=A\r\n\r\n"_ba); // the write left the file alone

        // While the batch is open, writes to m_file are held back and reads return the batch's own
        // values.
        PrivateProfile::Batch batch(m_file);
        store.GetRegFiler(u"GR01"_s).setAsString(u"本社"_s);
        store.GetRegFiler(u"GR02"_s).setAsString(u"支店"_s);
        store.GetRegFiler(u"Spinmax"_s).setAsInteger(7);
        QCOMPARE(store.readString(u"GR02"_s), u"支店"_s); // the batch's own writes are read back
        QCOMPARE(readRaw(), "[Group\\01]\r\ntext=A\r\n\r\n"_ba); // nothing on disk yet
        QVERIFY(batch.finish());
        // One write puts everything on disk: GR01 is changed in its line, the blank line appended
        // through the link stays, and the two new sections follow it.
        QCOMPARE(readRaw(), "[Group\\01]\r\ntext=本社\r\n\r\n[Group\\02]\r\nText=支店\r\n[Group\\16]\r\ninteger=7\r\n"_ba);
        // After the batch, another program's write is seen at once again.
        writeRaw("[Group\\02]\r\nText=倉庫\r\n"_ba);
        QCOMPARE(store.readString(u"GR02"_s), u"倉庫"_s);
    }

    void addsAMissingKeyToItsSection()
    {
        // The blank line before [ADD\03] separates the sections, and the missing key must go above
        // it.
        writeRaw("[ADD\\02]\r\nOTHER=1\r\n\r\n[ADD\\03]\r\nTEXT=587\r\n"_ba);
        Settings store = makeStore();
        store.GetRegFiler(u"FromN"_s).setAsString(u"a@example.jp"_s);
        // The new key is placed after the section's last key and before the blank line that ends
        // the section.
        QCOMPARE(readRaw(), "[ADD\\02]\r\nOTHER=1\r\nTEXT=a@example.jp\r\n\r\n[ADD\\03]\r\nTEXT=587\r\n"_ba);
    }

    void aKeyInAnotherCaseIsReplacedNotAdded()
    {
        writeRaw("[ADD\\11]\r\nTEXT=old\r\n"_ba);
        Settings store = makeStore();
        store.GetRegFiler(u"MID"_s).setAsString(u"new"_s);
        // The existing TEXT line is replaced by Text=new rather than joined by a second key, so
        // exactly one key remains for the item.
        QCOMPARE(readRaw(), "[ADD\\11]\r\nText=new\r\n"_ba);
        QCOMPARE(store.readString(u"MID"_s), u"new"_s);
    }

    void longValuesAreCutOnRead()
    {
        Settings store = makeStore();
        const QString name(3000, u'名');
        store.GetRegFiler(u"GR03"_s).setAsString(name);
        // The whole value is written, but a read returns only its first 2047 characters.
        QCOMPARE(store.GetRegFiler(u"GR03"_s).AsString(), name.left(2047));
    }

    void lineBreaksCannotSplitAValue()
    {
        Settings store = makeStore();
        store.GetRegFiler(u"GR04"_s).setAsString(u"a\r\n[Main\\01]\ntext=evil"_s);
        QCOMPARE(store.GetRegFiler(u"DATDR"_s).AsString(), QString());
        // Line breaks in a value become spaces: here "\r\n" and the later "\n" each become one
        // space. DATDR stays empty, showing the value created no section of its own.
        QCOMPARE(store.GetRegFiler(u"GR04"_s).AsString(), u"a [Main\\01] text=evil"_s);
    }

    void readsAShiftJisFileFromWindows()
    {
        QStringEncoder toSjis("Shift_JIS");
        const QByteArray body = toSjis.encode(u"[Group\\01]\r\ntext=東京本社\r\n[Ten\\01]\r\ntext=お知らせ\r\n"_s);
        // hasError shows the encoder could represent every character, so the file really is
        // Shift_JIS.
        QVERIFY(!toSjis.hasError());
        writeRaw(body);
        Settings store = makeStore();
        QCOMPARE(store.GetRegFiler(u"GR01"_s).AsString(), u"東京本社"_s);
        QCOMPARE(store.GetRegFiler(u"TMail01"_s).AsString(), u"お知らせ"_s);
        // Written back in the system's encoding, nothing lost.
        store.GetRegFiler(u"GR02"_s).setAsString(u"大阪"_s);
        // The whole file, old lines included, is compared against the literal's bytes. The
        // Shift_JIS lines were therefore re-encoded along with the new one, not kept as they were.
        QCOMPARE(readRaw(),
                 "[Group\\01]\r\ntext=東京本社\r\n[Ten\\01]\r\ntext=お知らせ\r\n[Group\\02]\r\nText=大阪\r\n"_ba);
    }

    void byteOrderMarkWins()
    {
        QStringEncoder toUtf16(QStringEncoder::Utf16LE);
        // A UTF-16 little-endian byte-order mark, FF FE, followed by the text in that encoding.
        writeRaw("\xFF\xFE"_ba + QByteArray(toUtf16.encode(u"[Group\\01]\r\ntext=名古屋\r\n"_s)));
        Settings store = makeStore();
        QCOMPARE(store.GetRegFiler(u"GR01"_s).AsString(), u"名古屋"_s);
        store.GetRegFiler(u"GR01"_s).setAsString(u"福岡"_s);
        const QByteArray raw = readRaw();
        // After a write the file still starts with the same mark, so its encoding is kept.
        QVERIFY(raw.startsWith("\xFF\xFE"_ba));
        QCOMPARE(store.GetRegFiler(u"GR01"_s).AsString(), u"福岡"_s);
    }

    void refusedWriteThrowsTheFileName()
    {
        writeRaw("[Main\\01]\r\ntext=x\r\n"_ba);
        // A read-only file makes the write fail. If setAsString did not throw, QFAIL ends the
        // test.
        QFile::setPermissions(m_file, QFileDevice::ReadOwner);
        Settings store = makeStore();
        try {
            store.GetRegFiler(u"GR01"_s).setAsString(u"x"_s);
            QFAIL("no error");
        } catch (const ActionError &error) {
            QCOMPARE(error.text(), m_file + u" に書き込めません"_s);
        }
        // Write permission is restored so the temporary directory can be removed. The check below
        // then shows the failed write left the content as it was.
        QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readRaw(), "[Main\\01]\r\ntext=x\r\n"_ba);
    }

    void passwordsGoToTheSecretStore()
    {
        MemorySecretStore secrets;
        Settings store = makeStore(&secrets);
        store.GetRegFiler(u"PASS"_s).setAsString(u"s3cret!"_s);
        store.GetRegFiler(u"Pass1"_s).setAsString(u"ftp-pw"_s);
        // Each password key stays in the file but with an empty value, and the value is read back
        // from the secret store.
        QCOMPARE(readRaw(), "[ADD\\07]\r\nTEXT=\r\n[Ten\\15]\r\nText=\r\n"_ba);
        QCOMPARE(store.GetRegFiler(u"PASS"_s).AsString(), u"s3cret!"_s);
        QCOMPARE(store.GetRegFiler(u"pass1"_s).AsString(), u"ftp-pw"_s);
        QVERIFY(!store.passwordsStoredInClear());
    }

    // A password found in clear in the file is moved on its first read: the file's value is
    // emptied, and the store holds it under the section name ADD\07.
    void aClearPasswordMovesIntoTheStore()
    {
        writeRaw("[ADD\\07]\r\nTEXT=old-clear\r\n[ADD\\05]\r\nTEXT=smtp.example.jp\r\n"_ba);
        MemorySecretStore secrets;
        Settings store = makeStore(&secrets);
        QCOMPARE(store.GetRegFiler(u"PASS"_s).AsString(), u"old-clear"_s);
        QCOMPARE(readRaw(), "[ADD\\07]\r\nTEXT=\r\n[ADD\\05]\r\nTEXT=smtp.example.jp\r\n"_ba);
        QCOMPARE(secrets.contents().value(u"ADD\\07"_s), u"old-clear"_s);
        QCOMPARE(store.GetRegFiler(u"PASS"_s).AsString(), u"old-clear"_s);
    }

    void withoutAStorePasswordsStayPrivateInTheFile()
    {
        MemorySecretStore unavailable(false);
        Settings store = makeStore(&unavailable);
        store.GetRegFiler(u"PASS"_s).setAsString(u"pw"_s);
        QCOMPARE(readRaw(), "[ADD\\07]\r\nTEXT=pw\r\n"_ba);
        // With no store, the password stays in the file, and neither group nor others may read the
        // file.
        QCOMPARE(QFile::permissions(m_file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(store.passwordsStoredInClear());
        QCOMPARE(store.GetRegFiler(u"PASS"_s).AsString(), u"pw"_s);
    }

    // A store that is there but cannot be written is handled as no store: the file keeps the
    // password, only this user can read it, and the notice is due.
    void aStoreThatRefusesTheWriteKeepsThePasswordPrivate_data()
    {
        QTest::addColumn<bool>("throughWrite");
        QTest::newRow("written") << true;
        QTest::newRow("clear password found in the file") << false;
    }
    void aStoreThatRefusesTheWriteKeepsThePasswordPrivate()
    {
        QFETCH(bool, throughWrite);
        MemorySecretStore secrets;
        secrets.setFailing(false, true);
        Settings store = makeStore(&secrets);
        if (throughWrite) {
            store.writeString(u"PASS"_s, u"pw"_s);
        } else {
            writeRaw("[ADD\\07]\r\nTEXT=pw\r\n"_ba);
            // The file is made readable by group and others before the read, so the check below
            // shows the read took those rights away.
            QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther);
            QCOMPARE(store.readString(u"PASS"_s), u"pw"_s);
        }
        QCOMPARE(readRaw(), "[ADD\\07]\r\nTEXT=pw\r\n"_ba);
        QCOMPARE(QFile::permissions(m_file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(store.passwordsStoredInClear());
    }

    // A failed read is not an empty password.
    void aFailedReadIsToldApartFromNoPassword()
    {
        MemorySecretStore secrets;
        Settings store = makeStore(&secrets);
        store.writeString(u"PASS"_s, u"real"_s);
        QCOMPARE(store.readPassword(u"PASS"_s).text, u"real"_s);
        QVERIFY(!store.readPassword(u"PASS"_s).unreadable);
        QVERIFY(!store.readPassword(u"Pass1"_s).unreadable); // none stored: empty, not failed

        // Once reads fail, readPassword reports unreadable with empty text, and the mail server
        // settings carry the same flag.
        secrets.setFailing(true, false);
        const StoredPassword failed = store.readPassword(u"PASS"_s);
        QVERIFY(failed.unreadable);
        QCOMPARE(failed.text, QString());
        QVERIFY(readMailServerSettings(store).passwordUnreadable);
        // The failure neither erased the stored password nor copied it into the file, whose key
        // stays empty.
        QCOMPARE(secrets.contents().value(u"ADD\\07"_s), u"real"_s);
        QCOMPARE(readRaw(), "[ADD\\07]\r\nTEXT=\r\n"_ba);
    }

    void mailSettingsAreReadAsTheyStandNow()
    {
        MemorySecretStore secrets;
        Settings store = makeStore(&secrets);
        store.writeString(u"SMTP"_s, u"smtp.example.jp"_s);
        store.writeString(u"PORT"_s, u"465"_s);
        store.writeString(u"FromN"_s, u"me@example.jp"_s);
        store.writeString(u"PASS"_s, u"first"_s);
        store.writeInteger(u"Auth"_s, 1);
        MailServerSettings server = readMailServerSettings(store);
        QCOMPARE(server.host, u"smtp.example.jp"_s);
        QCOMPARE(server.port, u"465"_s);
        QCOMPARE(server.userId, QString());
        QCOMPARE(server.fromAddress, u"me@example.jp"_s);
        QCOMPARE(server.password, u"first"_s);
        QCOMPARE(server.auth, 1);
        store.writeString(u"PASS"_s, u"corrected"_s);
        store.writeString(u"MID"_s, u"login"_s);
        // Each call reads the current values, so the corrected password and the new MID are seen
        // without building anything again.
        server = readMailServerSettings(store);
        QCOMPARE(server.password, u"corrected"_s);
        QCOMPARE(server.userId, u"login"_s);
    }

    // The mail server's certificate file has a key of its own among the mail settings (ADD\12).
    void mailServerCertificateFileIsStored()
    {
        Settings store = makeStore();
        QVERIFY(readMailServerSettings(store).caFile.isEmpty());
        store.writeString(u"SMTPCAFile"_s, u" /etc/office/ca.pem "_s);
        // The file keeps the value exactly as written, blanks included, while the read drops the
        // blanks around it.
        QCOMPARE(readRaw(), "[ADD\\12]\r\nText= /etc/office/ca.pem \r\n"_ba);
        QCOMPARE(readMailServerSettings(store).caFile, u"/etc/office/ca.pem"_s);
    }

    void listFilesKeepTheirMark()
    {
        const QString list = m_dir.filePath(u"HIST.INI"_s);
        // Reading a list file that does not exist gives no result at all, not an empty list.
        QVERIFY(!ListFile::read(list));
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\xEF\xBB\xBF/a\r\n/b\r\n"_ba);
        }
        // The UTF-8 byte-order mark is dropped on reading, and CRLF separates the entries.
        QCOMPARE(*ListFile::read(list), (QStringList{u"/a"_s, u"/b"_s}));
        QVERIFY(ListFile::write(list, {u"/c"_s, u"/日本"_s}));
        QFile file(list);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The written file starts with the same mark and ends every entry, including the last,
        // with CRLF.
        QCOMPARE(file.readAll(), "\xEF\xBB\xBF/c\r\n/日本\r\n"_ba);
    }
};

// Runs without a GUI application, since none of these tests shows a widget.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
