/*
 * Provides seeded random data, whole-file reads and writes, and blocking runs of outside programs
 * for the archive tests. Each helper reports failure through its return value and does not stop
 * the test itself.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Small helpers shared by the archive tests.
namespace LzhTestUtil {

// The same size, seed and alphabet always give the same bytes. Each byte is below alphabet, so an
// alphabet of 20 gives only values 0 to 19.
inline QByteArray randomBytes(qsizetype size, quint32 seed, int alphabet = 256)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(generator.bounded(alphabet));
    return data;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so nested names such as sub/inner.txt can be written
    // directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline Run run(const QString &program, const QStringList &args, const QString &workDir = {})
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    Run result;
    // A timeout of 120 seconds or an abnormal exit leaves exitCode at -1 and both outputs empty.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline bool haveProgram(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

} // namespace LzhTestUtil
