// Continues a send run of the journal in a process of its own, so that a test can kill it with
// SIGKILL while the run is under way: send_run_helper DATA-FOLDER RUN-ID PORT CA-FILE
// (the password comes from SEND_RUN_PASSWORD; SEND_RUN_DATABASE, SEND_RUN_DATABASE_HOST and
// SEND_RUN_DATABASE_USER name a server database to use instead of the folder's file). With
// SEND_RUN_RESUME set to "again" or "not", the run is first resumed as after the user's answer to the
// question about recipients in doubt. Exit 3: another program holds the run.
#include "BulkSendJob.h"
#include "SmtpTransport.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    SmtpTransport mail;
    mail.clearFields();
    mail.caCertificatesFile = args.at(4);
    SendSetup setup;
    setup.data.folder = args.at(1);
    setup.data.mode = Database::JournalMode::Wal;
    if (qEnvironmentVariableIsSet("SEND_RUN_DATABASE")) {
        DataServer server;
        server.database = qEnvironmentVariable("SEND_RUN_DATABASE");
        server.host = qEnvironmentVariable("SEND_RUN_DATABASE_HOST");
        server.user = qEnvironmentVariable("SEND_RUN_DATABASE_USER");
        setup.data.server = server;
    }
    setup.server.host = u"localhost"_s;
    setup.server.port = args.at(3);
    setup.server.fromAddress = u"taro@example.jp"_s;
    setup.server.password = qEnvironmentVariable("SEND_RUN_PASSWORD");
    setup.senderName = u"山田 太郎"_s;
    const qint64 runId = args.at(2).toLongLong();
    if (const QString resume = qEnvironmentVariable("SEND_RUN_RESUME"); !resume.isEmpty()) {
        Database data;
        if (const OpenResult opened = data.open(setup.data); !opened.ok) {
            QTextStream(stdout) << opened.message << '\n';
            return 1;
        }
        const SendJournal::RunClaim claim = SendJournal(data).resumeRun(runId, resume == u"again"_s);
        if (claim == SendJournal::RunClaim::Elsewhere) {
            QTextStream(stdout) << SendJournal::elsewhereMessage() << '\n';
            return 3;
        }
        if (claim != SendJournal::RunClaim::Claimed)
            return 1;
    }
    BulkSendJob job(mail, setup, runId);
    const JobResult result = runJobHere(job);
    QTextStream(stdout) << result.message << '\n';
    if (job.claimedElsewhere())
        return 3;
    return result.ok() ? 0 : 1;
}
