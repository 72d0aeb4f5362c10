// Sends many typical messages to a loopback SMTP server (STARTTLS + AUTH) and prints the rate,
// either with one session per message or with one session for the whole run.
#include "SmtpTransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // The transport needs no widgets, so a QCoreApplication is enough.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"server port"_s, u"port"_s);
    const QCommandLineOption caOption(u"ca"_s, u"certificate file to trust"_s, u"file"_s);
    const QCommandLineOption countOption(u"count"_s, u"messages"_s, u"n"_s, u"1000"_s);
    // Any mode text other than "session" runs with one session per message.
    const QCommandLineOption modeOption(u"mode"_s, u"session or per-message"_s, u"mode"_s, u"session"_s);
    const QCommandLineOption userOption(u"user"_s, u"login"_s, u"user"_s, u"bench"_s);
    parser.addOptions({portOption, caOption, countOption, modeOption, userOption});
    parser.process(app);

    SmtpTransport mail;
    mail.clearFields();
    mail.smtpServer = u"localhost"_s;
    mail.smtpPort = parser.value(portOption).toInt();
    mail.caCertificatesFile = parser.value(caOption);
    mail.smtpUser = parser.value(userOption);
    // The password comes from the environment and is empty when the variable is unset.
    mail.smtpPassword = qEnvironmentVariable("SMTP_BENCH_PASSWORD");
    mail.senderAddress = u"taro@example.jp"_s;
    mail.senderName = u"山田 太郎"_s;
    mail.toAddresses = u"佐藤 花子 <hanako@example.com>"_s;
    mail.subject = u"【ご案内】新製品発表会のお知らせ～ご来場お待ちしております"_s;
    const QString paragraph = u"いつも大変お世話になっております。このたび弊社では新製品の発表会を開催する運びとなりました。"_s;
    QString body;
    // The body is built the same way as in the send-page bench, but without the greeting line.
    while (body.toUtf8().size() < 2048)
        body += paragraph;
    for (qsizetype i = 0; i < body.size(); i += 38)
        mail.bodyLines.append(body.mid(i, 38));

    const int count = parser.value(countOption).toInt();
    const bool oneSession = parser.value(modeOption) == u"session"_s;
    QElapsedTimer timer;
    // The clock starts before openSession, so in session mode the connection and login are part of
    // the measured time.
    timer.start();
    if (oneSession) {
        const MailResult opened = mail.openSession();
        if (!opened.ok) {
            QTextStream(stderr) << opened.message << '\n';
            return 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        // In session mode each message goes over the one session opened above; otherwise
        // sendFields is called for every message.
        const MailResult result = oneSession ? mail.sendInSession() : mail.sendFields();
        // The first failed message ends the run with 1, and no rate is printed.
        if (!result.ok) {
            QTextStream(stderr) << result.message << '\n';
            return 1;
        }
    }
    // closeSession is called in both modes.
    mail.closeSession();
    // Taking the time after closeSession counts the session's close in the run. A run of 1000
    // messages in 2.5 s, for example, prints 400.0 messages/s.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QTextStream(stdout) << QString::asprintf("%-28s %5d messages in %6.2f s = %7.1f messages/s\n",
                                             oneSession ? "SmtpTransport, one session" : "SmtpTransport, session each",
                                             count, seconds, count / seconds);
    return 0;
}
