// What the user reads when an FTP step fails, for every class of failure: a Japanese sentence first
// that says what happened and what to do, the server's reply only when it is the reason, the
// library's English only as the last, marked line.
#include "FtpFailure.h"

#include <QRegularExpression>
#include <QTest>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace {

// Looks for one character in the kana block (0x3040 to 0x30FF) or the common CJK ideographs
// (0x4E00 to 0x9FFF). Japanese punctuation such as '。' (U+3002) does not count on its own.
bool hasJapanese(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x4e00 && u <= 0x9fff))
            return true;
    }
    return false;
}

} // namespace

class TestFtpFailure : public QObject
{
    Q_OBJECT

private slots:
    void messages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("detail");
        // Every string in the list must appear in the first line of the message.
        QTest::addColumn<QStringList>("says"); // parts of the first line
        // True when the second line should be the server's reply; false when it should be the
        // library's detail text.
        QTest::addColumn<bool>("replyShown");
        // Stages are stored in the table as ints and turned back into FtpStage in messages().
        const auto connect = int(FtpStage::Connect);
        const auto command = int(FtpStage::Command);
        const auto upload = int(FtpStage::Upload);
        const auto download = int(FtpStage::Download);
        // Several rows reuse this detail with different stages, so only the stage decides which
        // sentence is expected.
        const QString refused = u"Failed to connect to 127.0.0.1 port 2121 after 0 ms: Couldn't connect to server"_s;

        QTest::newRow("cannot connect") << int(CURLE_COULDNT_CONNECT) << connect << QByteArray() << refused
                                        << QStringList{u"接続できません"_s, u"サーバ名とポート番号"_s, u"2121"_s}
                                        << false;
        QTest::newRow("no such server") << int(CURLE_COULDNT_RESOLVE_HOST) << connect << QByteArray()
                                        << u"Could not resolve host: nas.invalid"_s
                                        << QStringList{u"見つかりません"_s, u"サーバ名"_s} << false;
        QTest::newRow("login refused") << int(CURLE_LOGIN_DENIED) << connect << QByteArray("530 Login incorrect.")
                                       << u"Access denied: 530"_s
                                       << QStringList{u"ログインできません"_s, u"ユーザーIDとパスワード"_s} << true;
        // 234 only says that TLS may begin. It is a positive reply, so it must not appear as the
        // reason.
        QTest::newRow("certificate not trusted, after 234")
            << int(CURLE_PEER_FAILED_VERIFICATION) << connect << QByteArray("234 Proceed with negotiation.")
            << u"SSL certificate problem: self-signed certificate"_s
            << QStringList{u"証明書を信頼できない"_s, u"サーバの管理者"_s} << false;
        // messages() sets stallSeconds to 1, so the sentence is expected to say "1秒" (one second).
        QTest::newRow("no greeting") << int(CURLE_OPERATION_TIMEDOUT) << connect << QByteArray()
                                     << u"Operation timed out after 1000 milliseconds"_s
                                     << QStringList{u"応答が1秒以上ない"_s, u"ポート番号"_s} << false;
        QTest::newRow("TLS handshake fails")
            << int(CURLE_SSL_CONNECT_ERROR) << connect << QByteArray("234 AUTH TLS OK.")
            << u"OpenSSL SSL_connect: SSL_ERROR_SYSCALL"_s << QStringList{u"暗号化"_s} << false;
        QTest::newRow("connection lost in a download")
            << int(CURLE_PARTIAL_FILE) << download << QByteArray("150 File status okay. About to open data connection.")
            << u"transfer closed with 4096 bytes remaining to read"_s
            << QStringList{u"接続が切れました"_s, u"ファイルは保存していません"_s} << false;
        QTest::newRow("connection lost in an upload")
            << int(CURLE_SEND_ERROR) << upload << QByteArray("150 File status okay.")
            << u"Failed sending data to the peer"_s
            << QStringList{u"接続が切れました"_s, u"アップロードは終わっていません"_s} << false;
        // The same curl code as "cannot connect", but at the download or command stage it is
        // expected to read as a lost connection, with advice that fits the stage.
        QTest::newRow("server gone before a download")
            << int(CURLE_COULDNT_CONNECT) << download << QByteArray() << refused
            << QStringList{u"接続が切れました"_s, u"ファイルは保存していません"_s} << false;
        QTest::newRow("server gone between commands")
            << int(CURLE_COULDNT_CONNECT) << command << QByteArray() << refused
            << QStringList{u"接続が切れました"_s, u"もう一度接続"_s} << false;
        QTest::newRow("command refused") << int(CURLE_QUOTE_ERROR) << command
                                         << QByteArray("550 No such file or directory.")
                                         << u"QUOT command failed with 550"_s << QStringList{u"受け付けませんでした"_s}
                                         << true;
        QTest::newRow("store refused") << int(CURLE_UPLOAD_FAILED) << upload << QByteArray("553 Not enough privileges.")
                                       << u"Failed FTP upload: 553"_s
                                       << QStringList{u"保存を断りました"_s, u"アップロードは終わっていません"_s}
                                       << true;
        QTest::newRow("odd reply after success")
            << int(CURLE_FTP_WEIRD_SERVER_REPLY) << command << QByteArray("226 Transfer complete.")
            << u"Weird server reply"_s << QStringList{u"接続が切れました"_s} << false;
        // The same code as the row above, but at the connect stage a non-FTP reply means the port
        // points at some other kind of server.
        QTest::newRow("not an FTP server")
            << int(CURLE_FTP_WEIRD_SERVER_REPLY) << connect << QByteArray("HTTP/1.1 400 Bad Request")
            << u"Weird server reply"_s << QStringList{u"FTPサーバとして応答しませんでした"_s, u"ポート番号"_s} << false;
        QTest::newRow("disk full") << int(CURLE_WRITE_ERROR) << download << QByteArray("150 Opening.")
                                   << u"Failure writing output to destination"_s
                                   << QStringList{u"書き込めません"_s, u"ファイルは保存していません"_s} << false;
        // A code with no class of its own is expected to get the generic sentence.
        QTest::newRow("anything else") << int(CURLE_FTP_PRET_FAILED) << command << QByteArray()
                                       << u"PRET command not accepted"_s << QStringList{u"FTPの処理に失敗しました"_s}
                                       << false;
    }
    void messages()
    {
        QFETCH(int, code);
        QFETCH(int, stage);
        QFETCH(QByteArray, reply);
        QFETCH(QString, detail);
        QFETCH(QStringList, says);
        QFETCH(bool, replyShown);
        FtpFailure failure;
        failure.curlCode = code;
        failure.stage = FtpStage(stage);
        failure.lastReply = reply;
        failure.detail = detail;
        failure.host = u"127.0.0.1"_s;
        failure.port = 2121;
        failure.stallSeconds = 1;
        const QString message = ftpFailureMessage(failure);
        const QStringList lines = message.split(u'\n');
        const QString first = lines.first();

        // A Japanese sentence first, with no English of the library or the server in it.
        QVERIFY2(hasJapanese(first) && first.endsWith(u'。'), qPrintable(message));
        QVERIFY2(!first.contains(QRegularExpression(u"[A-Za-z]{4,} [A-Za-z]{3,}"_s)), qPrintable(message));
        for (const QString &part : says)
            QVERIFY2(first.contains(part), qPrintable(u"no '"_s + part + u"' in: "_s + message));

        // The server's reply only when it is the reason; the library's text only as the last line.
        const QString replyLine = ftpReplyPrefix() + QString::fromUtf8(reply);
        // For an empty reply, left(3) is empty, and contains() on an empty string is always true;
        // the isEmpty test is what makes that case count as not shown.
        QCOMPARE(message.contains(QString::fromUtf8(reply.left(3))) && !reply.isEmpty(), replyShown);
        if (replyShown) {
            // Every row has a detail, so the message is always two lines: either the prefixed
            // server reply or the prefixed library text, never both.
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.at(1), replyLine);
        } else {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.at(1), ftpDetailPrefix() + detail);
        }
        // Never a success or progress reply ("234 ...", "150 ...", "226 ...") as a reason.
        QVERIFY2(!message.contains(QRegularExpression(u"(^|\\n|: )[123]\\d\\d "_s)), qPrintable(message));
    }

    // With neither a detail nor a reply, the message must be a single line.
    void noDetailNoLine()
    {
        FtpFailure failure;
        failure.curlCode = CURLE_COULDNT_CONNECT;
        failure.stage = FtpStage::Connect;
        failure.host = u"nas"_s;
        QCOMPARE(ftpFailureMessage(failure).count(u'\n'), 0);
    }
};

QTEST_GUILESS_MAIN(TestFtpFailure)
#include "tst_ftpfailure.moc"
