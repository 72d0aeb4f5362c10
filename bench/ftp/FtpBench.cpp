// Upload and download of one file through the program's FTP jobs, timed, with the peak memory.
//   ftp_bench --port P --file PATH --target /remote/folder/ --down DIR [--ca CERT] [--password-env NAME]
// Many small downloads in one session (a listing, then each file), timed from the listing on:
//   ftp_bench --port P --many /remote/folder/ [--ca CERT]
#include "FtpSession.h"
#include "TransferJobs.h"

#include <QBuffer>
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
    // Returns the argument that follows the given option, or an empty string when the option is
    // absent or is the last argument.
    auto value = [&](const QString &name) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    FtpOptions options;
    options.host = u"localhost"_s;
    options.user = u"bench"_s;
    // The password is read from FTP_BENCH_PASSWORD and from nowhere else.
    options.password = qEnvironmentVariable("FTP_BENCH_PASSWORD");
    options.port = value(u"--port"_s).toInt();
    options.caCertificatesFile = value(u"--ca"_s);
    // In --many mode the connect and folder change are timed separately. The timer is then
    // restarted, so the printed time covers the listing plus every retrieval.
    if (const QString folder = value(u"--many"_s); !folder.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        FtpSession session(options);
        if (!session.connectToServer().ok || !session.changeFolder(folder).ok)
            return 1;
        const double connectSeconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        QList<RemoteEntry> entries;
        if (!session.list(entries).ok)
            return 1;
        int files = 0;
        for (const RemoteEntry &entry : entries) {
            if (entry.kind != RemoteEntry::Kind::File)
                continue;
            // Each file is received into an in-memory buffer that is discarded after its
            // iteration, so no disk writes enter the time.
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // The progress callback ignores both values and always returns true.
            if (!session.retrieve(entry.wire, buffer, entry.size, [](qint64, qint64) { return true; }).ok)
                return 1;
            ++files;
        }
        std::printf("email   many     %d files after the listing %.3f s (connect %.3f s)\n", files,
                    double(timer.nsecsElapsed()) / 1e9, connectSeconds);
        return 0;
    }
    const QFileInfo file(value(u"--file"_s));
    const QString target = value(u"--target"_s);
    const QString down = value(u"--down"_s);
    // Both transfer rates are computed from the local file's size.
    const double megabytes = double(file.size()) / (1024.0 * 1024.0);
    const long before = peakKilobytes();

    QElapsedTimer timer;
    timer.start();
    // runJobHere runs the upload on this thread, so the measured time includes the job's own
    // connection.
    UploadJob upload(options, file.path(), file.fileName(), target);
    const JobResult uploaded = runJobHere(upload);
    const double upSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (!uploaded.ok()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(uploaded.message));
        return 1;
    }

    // A separate, untimed session finds the uploaded file's entry in the target folder for the
    // download job.
    FtpSession session(options);
    if (!session.connectToServer().ok || !session.changeFolder(target).ok)
        return 1;
    QList<RemoteEntry> entries;
    session.list(entries);
    RemoteEntry entry;
    // If several entries share the name, the last one is kept. If none matches, entry stays
    // default-constructed.
    for (const RemoteEntry &e : entries) {
        if (e.name == file.fileName())
            entry = e;
    }
    // Timing restarts here, so the download figure leaves out the connection and the listing.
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
    // Because the peak is a high-water mark, the figure after the transfers is at least the figure
    // before them.
    std::printf("email   peak memory %ld KB before, %ld KB after (file %.0f MB)\n", before, peakKilobytes(), megabytes);
    return 0;
}
