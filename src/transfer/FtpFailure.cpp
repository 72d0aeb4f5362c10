/*
 * Turns the facts of a failed FTP step into a user message: headline picks a Japanese sentence
 * from the curl code and the stage, and at the same time decides whether the server's last reply
 * explains the failure. ftpFailureMessage then adds either that reply or, when it is not the
 * reason, the library's detail text as one extra line, never both.
 */
#include "FtpFailure.h"

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace {

bool isRefusal(const QByteArray &reply)
{
    // A refusal needs a 4 or 5 followed by a digit in a reply of at least three bytes, e.g. "550
    // No such file" but not "234 AUTH TLS OK".
    return reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5') && reply[1] >= '0' && reply[1] <= '9';
}

QString where(const FtpFailure &failure)
{
    // Host and port, used in connect-stage sentences so the user can compare them with the
    // settings.
    return u"サーバ「%1」（ポート %2）"_s.arg(failure.host).arg(failure.port);
}

// What the loss of the connection left behind, by stage.
QString lostConnection(const FtpFailure &failure)
{
    // Command breaks out to the generic advice to reconnect.
    switch (failure.stage) {
    case FtpStage::Download:
        return u"転送の途中でサーバとの接続が切れました。ファイルは保存していません。接続し直して、もう一度ダウンロードしてください。"_s;
    case FtpStage::Upload:
        return u"転送の途中でサーバとの接続が切れました。アップロードは終わっていません。もう一度アップロードしてください。"_s;
    case FtpStage::Connect:
        return u"%1との接続が、ログインの前に切れました。サーバ名とポート番号がFTPサーバのものか確かめてください。"_s
            .arg(where(failure));
    case FtpStage::Command:
        break;
    }
    return u"サーバとの接続が切れました。「クラウド接続」でもう一度接続してください。"_s;
}

QString headline(const FtpFailure &failure, bool &replyIsReason)
{
    // Starts from the reply itself; the cases where the reply cannot be the cause, such as name
    // lookup, timeouts, TLS and local file errors, clear it.
    replyIsReason = isRefusal(failure.lastReply);
    const bool transfer = failure.stage == FtpStage::Upload || failure.stage == FtpStage::Download;
    switch (CURLcode(failure.curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        replyIsReason = false;
        return u"サーバ「%1」が見つかりません。設定のサーバ名（hostｱﾄﾞﾚｽ）を確かめてください。"_s.arg(failure.host);
    case CURLE_COULDNT_CONNECT:
        replyIsReason = false;
        // A refused connection after the connect stage is reported as a lost connection rather
        // than a wrong address.
        if (failure.stage != FtpStage::Connect)
            return lostConnection(failure);
        return u"%1に接続できません。サーバ名とポート番号を確かめ、サーバが動いているか確かめてください。"_s.arg(
            where(failure));
    case CURLE_LOGIN_DENIED:
        return u"ログインできません。ユーザーIDとパスワードを確かめてください。"_s;
    case CURLE_REMOTE_ACCESS_DENIED:
        // At the connect stage the server's denial is treated like a failed login.
        if (failure.stage == FtpStage::Connect)
            return u"ログインできません。ユーザーIDとパスワードを確かめてください。"_s;
        return u"サーバがこの操作を許していません。フォルダと書き込みの権限を確かめてください。"_s;
    case CURLE_OPERATION_TIMEDOUT:
        replyIsReason = false;
        if (failure.stage == FtpStage::Connect)
            return u"%1の応答が%2秒以上ないため、接続を中止しました。サーバ名とポート番号を確かめてください。"_s
                .arg(where(failure))
                .arg(failure.stallSeconds);
        if (failure.stage == FtpStage::Download)
            return u"サーバの応答が%1秒以上ないため、転送を中止しました。ファイルは保存していません。"_s.arg(
                failure.stallSeconds);
        if (failure.stage == FtpStage::Upload)
            return u"サーバの応答が%1秒以上ないため、転送を中止しました。アップロードは終わっていません。"_s.arg(
                failure.stallSeconds);
        return u"サーバの応答が%1秒以上ないため、中止しました。もう一度接続してください。"_s.arg(failure.stallSeconds);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        // The "234" before it only said that encryption may begin.
        replyIsReason = false;
        return u"サーバ「"_s + failure.host +
               u"」の証明書を信頼できないため、接続を中止しました。設定のサーバ名が証明書の名前"
               u"（プロバイダの案内にあるFTPSサーバ名）と同じか確かめてください。同じときは、信頼できる証明書を"
               u"入れるようサーバの管理者に頼んでください。"_s;
    case CURLE_SSL_CONNECT_ERROR:
        replyIsReason = false;
        return u"サーバ「%1」と暗号化した接続を始められません。しばらくしてからもう一度試し、続くときはサーバの"
               u"管理者に暗号化（TLS）の設定を確かめてもらってください。"_s.arg(failure.host);
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        if (failure.stage == FtpStage::Connect) {
            replyIsReason = false;
            return u"%1はFTPサーバとして応答しませんでした。サーバ名とポート番号がFTPサーバのものか確かめてください。"_s
                .arg(where(failure));
        }
        // After the connect stage an odd reply is handled like a broken transfer below.
        [[fallthrough]];
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
        // A refusal to a plain command is shown with its reply; during a transfer the reply is
        // dropped and the stage's lost-connection text is used; at connect the reply decides
        // between a refused connection and a lost one.
        if (replyIsReason && !transfer && failure.stage != FtpStage::Connect)
            return u"サーバが要求を受け付けませんでした。"_s;
        replyIsReason = replyIsReason && failure.stage == FtpStage::Connect;
        if (failure.stage == FtpStage::Connect && !replyIsReason)
            return lostConnection(failure);
        if (failure.stage == FtpStage::Connect)
            return u"%1が接続を受け付けませんでした。しばらくしてからもう一度試してください。"_s.arg(where(failure));
        return lostConnection(failure);
    case CURLE_UPLOAD_FAILED:
        // A 4xx or 5xx reply means the server declined the file and is shown; without one the
        // connection broke.
        if (replyIsReason)
            return u"サーバがファイルの保存を断りました。アップロードは終わっていません。"_s;
        return lostConnection(failure);
    case CURLE_FTP_COULDNT_RETR_FILE:
        if (replyIsReason)
            return u"サーバがファイルを渡しませんでした。ファイルは保存していません。一覧を読み直してください。"_s;
        return lostConnection(failure);
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return u"サーバにそのファイルまたはフォルダがありません。一覧を読み直してください。"_s;
    case CURLE_QUOTE_ERROR:
        return u"サーバが要求を受け付けませんでした。"_s;
    case CURLE_WRITE_ERROR:
        replyIsReason = false;
        return u"受け取ったファイルを書き込めません。ファイルは保存していません。ディスクの空きと書き込みの権限を確かめてください。"_s;
    case CURLE_READ_ERROR:
        replyIsReason = false;
        return u"送るファイルを読み込めません。アップロードは終わっていません。ファイルが開けるか確かめてください。"_s;
    case CURLE_ABORTED_BY_CALLBACK:
        replyIsReason = false;
        return u"転送を中止しました。"_s;
    default:
        break;
    }
    return u"FTPの処理に失敗しました。もう一度試し、続くときはサーバの管理者に確かめてください。"_s;
}

} // namespace

QString ftpDetailPrefix()
{
    return u"詳細: "_s;
}

QString ftpReplyPrefix()
{
    return u"サーバの応答: "_s;
}

QString ftpFailureMessage(const FtpFailure &failure)
{
    bool replyIsReason = false;
    QString message = headline(failure, replyIsReason);
    // The reply line wins over the detail; e.g. CURLE_LOGIN_DENIED with reply "530 Login
    // incorrect." ends with that reply line and drops the library's text.
    if (replyIsReason)
        message += u'\n' + ftpReplyPrefix() + QString::fromUtf8(failure.lastReply).trimmed();
    else if (!failure.detail.trimmed().isEmpty())
        message += u'\n' + ftpDetailPrefix() + failure.detail.trimmed();
    return message;
}
