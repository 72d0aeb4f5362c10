// Upload and download of one file through the program's FTP jobs, timed, with the peak memory.
//   ftp_bench --port P --file PATH --target /remote/folder/ --down DIR [--ca CERT] [--password-env NAME]
#include "FtpSession.h"
#include "TransferJobs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const QString &name) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    FtpOptions options;
    options.host = u"localhost"_s;
    options.user = u"bench"_s;
    options.password = qEnvironmentVariable("FTP_BENCH_PASSWORD");
    options.port = value(u"--port"_s).toInt();
    options.caCertificatesFile = value(u"--ca"_s);
    const QFileInfo file(value(u"--file"_s));
    const QString target = value(u"--target"_s);
    const QString down = value(u"--down"_s);
    const double megabytes = double(file.size()) / (1024.0 * 1024.0);
    const long before = peakKilobytes();

    QElapsedTimer timer;
    timer.start();
    UploadJob upload(options, file.path(), file.fileName(), target);
    const JobResult uploaded = runJobHere(upload);
    const double upSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (!uploaded.ok()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(uploaded.message));
        return 1;
    }

    FtpSession session(options);
    if (!session.connectToServer().ok || !session.changeFolder(target).ok)
        return 1;
    QList<RemoteEntry> entries;
    session.list(entries);
    RemoteEntry entry;
    for (const RemoteEntry &e : entries) {
        if (e.name == file.fileName())
            entry = e;
    }
    timer.restart();
    DownloadJob download(session, entry, down);
    const JobResult downloaded = runJobHere(download);
    const double downSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (!downloaded.ok()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(downloaded.message));
        return 1;
    }
    std::printf("email   upload   %7.1f MB/s  (%.3f s)\n", megabytes / upSeconds, upSeconds);
    std::printf("email   download %7.1f MB/s  (%.3f s)\n", megabytes / downSeconds, downSeconds);
    std::printf("email   peak memory %ld KB before, %ld KB after (file %.0f MB)\n", before, peakKilobytes(), megabytes);
    return 0;
}
