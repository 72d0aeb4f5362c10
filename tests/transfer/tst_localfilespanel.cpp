// The local file tools on the file page: chosen folder, compress, copy, delete and rename, driven through
// the real widgets with scripted dialogs, a fixed clock and real temporary folders.
#include "Clock.h"
#include "JobRunner.h"
#include "LocalFileTools.h"
#include "LocalFilesPanel.h"
#include "MainWindow.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Creates the parent folders first, so nested paths such as sub/deep.txt can be written in one
// call. Returns false when opening fails or fewer bytes are written than given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The mkpath result is ignored; if it fails, the open below fails and the caller's QVERIFY
    // reports it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns an empty array when the file cannot be opened, so a missing file never equals any
// non-empty expected contents.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the list by value and sorts the copy, so folder listings can be compared without depending
// on the order of entries.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The panel inside a real frame (for HisBox1 and "圧縮先フォルダ"), beside a work-folder list that is
// refilled whenever the panel says the work folder changed.
struct Fixture
{
    // The setup order matters: paths come first, then the desktop folder (where the CompFile link
    // is checked) and the settings file. All three pointers are put into the context before the
    // frame and panel, which both take the context, are built.
    Fixture()
    {
        // Every folder in the context is placed inside the temporary directory, so nothing outside
        // it is touched.
        context.paths = temporaryPaths(dir.path());
        QDir().mkpath(context.paths.desktop);
        settings.setIniFileName(context.paths.settingsFile());
        // With a synchronous runner, each job has finished by the time a click returns, so the
        // checks can read the disk at once; copyThroughTheThreadedRunner turns this off.
        runner.setSynchronous(true);
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.runner = &runner;
        frame = std::make_unique<MainWindow>(context, PageSet{}, nullptr);
        panel = std::make_unique<LocalFilesPanel>(context);
        // box() reads the frame's history combo, and chooseFolder expects the panel to list what
        // that box holds.
        panel->attachFrame(*frame);
        // Single selection by default; deleteRemovesFilesAndNamesWhatStays switches to
        // multi-selection to pick two entries.
        workList.setSelectionMode(QAbstractItemView::SingleSelection);
        panel->setWorkFolderList(&workList);
        // Refilling on each workFolderChanged lets tests check workList counts after an operation.
        // workList is the context object, so the connection ends when the list is destroyed.
        QObject::connect(panel.get(), &LocalFilesPanel::workFolderChanged, &workList, [this] { listWorkFolder(); });
        // The chosen folder is kept apart from the work folder, so sources and results never mix.
        chosen = dir.path() + u"/chosen"_s;
        QDir().mkpath(chosen);
    }

    QString work() const { return context.paths.workFolder(); }
    QComboBox *box() const { return frame->compressHistory(); }
    QListWidget *list() const { return panel->chosenFolderList(); }
    template <typename T> T *control(const QString &name) const { return panel->findChild<T *>(name); }
    // A real mouse click, so the button's own clicked signal path runs.
    void click(const QString &buttonName) const { QTest::mouseClick(control<QPushButton>(buttonName), Qt::LeftButton); }

    // Clears before adding, so the list mirrors the disk. Tests that write into the work folder
    // themselves also call this directly.
    void listWorkFolder()
    {
        workList.clear();
        workList.addItems(LocalFileTools::folderEntries(work()));
    }
    // Setting the edit text alone does not list the folder, as folderButtonHistoryAndListing
    // shows, so the listing is requested explicitly.
    void chooseFolder(const QString &folder)
    {
        box()->setEditText(folder);
        panel->listChosenFolder();
    }
    // Clears any earlier selection first, so steps don't carry selections over. Each name must
    // match exactly one item. A failing QVERIFY2 here returns only from this helper, but the test
    // is still marked failed.
    void select(QListWidget *widget, const QStringList &names)
    {
        widget->clearSelection();
        for (const QString &name : names) {
            const auto found = widget->findItems(name, Qt::MatchExactly);
            QVERIFY2(found.size() == 1, qPrintable(name));
            found.first()->setSelected(true);
        }
    }
    // The last text the scripted dialogs showed. With none shown, value(-1) yields an empty
    // QString rather than failing.
    QString lastMessage() const { return dialogs.texts().value(dialogs.texts().size() - 1); }

    // Declared first, so it is destroyed last, after every member that uses its folders.
    QTemporaryDir dir;
    MemorySecretStore secrets;
    // secrets is declared before settings, so the address passed here refers to a constructed
    // store.
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    JobRunner runner;
    AppContext context;
    std::unique_ptr<MainWindow> frame;
    std::unique_ptr<LocalFilesPanel> panel;
    QListWidget workList;
    QString chosen;
};

class TestLocalFilesPanel : public QObject
{
    Q_OBJECT

    static QString dir2(const Fixture &f) { return f.dir.path() + u"/second"_s; }

    // The names lhasa (by its own name: Debian's /usr/bin/lha may be another archiver) lists in an archive.
    static QStringList lhaNames(const QString &archive)
    {
        // Lists the archive with lhasa, waiting up to 20 seconds. On a timeout or a non-zero exit,
        // a marker list comes back, and it can never equal an expected name list.
        QProcess lha;
        lha.start(u"lhasa"_s, {u"l"_s, archive});
        if (!lha.waitForFinished(20000) || lha.exitCode() != 0)
            return {u"<lha failed>"_s};
        QStringList names;
        for (const QString &line : QString::fromLocal8Bit(lha.readAllStandardOutput()).split(u'\n')) {
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            // Entry lines: permissions, uid/gid, size, ratio, date (3 fields), name.
            if (fields.size() >= 7 && (fields[0].startsWith(u'-') || fields[0].startsWith(u'[')))
                names.append(fields.last());
        }
        // Sorted, so the order of entries inside the archive does not matter.
        return sorted(names);
    }

private slots:
    // Runs after every test function and clears the fixed time, so no test inherits another's
    // clock.
    void cleanup() { Clock::setFixed({}); }

    void compressNamesTheArchiveByTheMinuteAndAddsWithinIt()
    {
        // Fails the test, rather than skipping it, when lhasa is not on the PATH.
        QVERIFY2(!QStandardPaths::findExecutable(u"lhasa"_s).isEmpty(), "lhasa is not installed (make deps)");
        Fixture f;
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            QVERIFY(writeFile(f.chosen + u'/' + QString::fromLatin1(name), QByteArray(name).repeated(300)));
        QVERIFY(writeFile(f.chosen + u"/sub/deep.txt"_s, "deep"_ba));
        f.chooseFolder(f.chosen);
        // Four entries: the three files and the folder sub. deep.txt inside sub is not listed.
        QCOMPARE(f.list()->count(), 4);
        // The archive name keeps only the minute: 14:05:31 gives a name ending -14-05, with the
        // seconds dropped.
        Clock::setFixed(QDateTime(QDate(2017, 10, 20), QTime(14, 5, 31)));
        QSignalSpy changed(f.panel.get(), &LocalFilesPanel::workFolderChanged);

        f.select(f.list(), {u"a.txt"_s, u"c.txt"_s});
        f.click(u"AButton1"_s);
        const QString archive = f.work() + u"/COMP_2017-10-20-14-05.LZH"_s;
        QVERIFY(QFile::exists(archive));
        QCOMPARE(f.lastMessage(), u"圧縮しました。"_s);
        // One workFolderChanged signal for one compress.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!f.workList.findItems(u"COMP_2017-10-20-14-05.LZH"_s, Qt::MatchExactly).isEmpty());
        QCOMPARE(lhaNames(archive), (QStringList{u"a.txt"_s, u"c.txt"_s}));
        // Only checks that CompFile on the desktop is a symbolic link; its target is not checked.
        QVERIFY(QFileInfo(f.context.paths.desktop + u"/CompFile"_s).isSymLink());

        // Later in the same minute: the same archive, one more entry.
        Clock::setFixed(QDateTime(QDate(2017, 10, 20), QTime(14, 5, 59)));
        f.select(f.list(), {u"b.txt"_s});
        f.click(u"AButton1"_s);
        QCOMPARE(lhaNames(archive), (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
        // Still exactly one COMP_ file, so the second compress added to the existing archive
        // instead of creating another.
        QCOMPARE(QDir(f.work()).entryList({u"COMP_*"_s}, QDir::Files).size(), 1);

        // Nothing selected: every file directly in the folder, not the subfolder's.
        Clock::setFixed(QDateTime(QDate(2017, 10, 20), QTime(14, 6)));
        f.list()->clearSelection();
        f.click(u"AButton1"_s);
        QCOMPARE(lhaNames(f.work() + u"/COMP_2017-10-20-14-06.LZH"_s),
                 (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));

        // A selected subfolder is not packed, and the message says so.
        Clock::setFixed(QDateTime(QDate(2017, 10, 20), QTime(14, 7)));
        f.select(f.list(), {u"a.txt"_s, u"sub"_s});
        f.click(u"AButton1"_s);
        QCOMPARE(lhaNames(f.work() + u"/COMP_2017-10-20-14-07.LZH"_s), QStringList{u"a.txt"_s});
        // The success line comes first; a newline then starts the list of left-out entries.
        QVERIFY(f.lastMessage().startsWith(u"圧縮しました。\n"_s));
        QVERIFY(f.lastMessage().contains(u"sub: "_s));
    }

    // With an empty folder, the panel still reports success but writes no archive; this test pins
    // that behaviour.
    void compressWithoutAFolderWritesNothing()
    {
        Fixture f;
        f.chooseFolder(QString());
        f.click(u"AButton1"_s);
        QCOMPARE(f.lastMessage(), u"圧縮しました。"_s);
        QVERIFY(QDir(f.work()).entryList({u"COMP_*"_s}, QDir::Files).isEmpty());
    }

    void cancelledCompressLeavesNoArchive()
    {
        Fixture f;
        for (int i = 0; i < 5; ++i)
            QVERIFY(writeFile(f.chosen + u"/f%1.txt"_s.arg(i), "x"_ba.repeated(1000)));
        f.chooseFolder(f.chosen);
        Clock::setFixed(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
        auto state = std::make_shared<ProgressState>();
        // The progress state asks to cancel after two progress reports, so a job over five files
        // stops partway. The runner uses this state for the next job it starts.
        state->cancelAfterReports(2);
        f.runner.setNextState(state);
        f.click(u"AButton1"_s);
        // No partial archive is left behind after the cancel.
        QVERIFY(QDir(f.work()).entryList({u"COMP_*"_s}, QDir::Files).isEmpty());
        QCOMPARE(f.lastMessage(), u"中止しました。"_s);
    }

    void copyTakesFreeNames()
    {
        Fixture f;
        QVERIFY(writeFile(f.chosen + u"/a.txt"_s, "alpha"_ba));
        QVERIFY(writeFile(f.chosen + u"/b.txt"_s, "bravo"_ba));
        QVERIFY(writeFile(f.chosen + u"/c.txt"_s, "charlie"_ba));
        f.chooseFolder(f.chosen);

        f.select(f.list(), {u"b.txt"_s, u"c.txt"_s});
        f.click(u"AdvGlowButton1"_s);
        // The first dialog shown is the confirmation question, with the default button on the safe
        // choice.
        QCOMPARE(f.dialogs.shown.value(0).text, u"選択されたファイルをコピーします。宜しいですか？"_s);
        QCOMPARE(f.dialogs.shown.value(0).defaultButton, Dialogs::Default::Safe);
        QCOMPARE(f.lastMessage(), u"コピーしました。"_s);
        QCOMPARE(readFile(f.work() + u"/b.txt"_s), "bravo"_ba);
        QCOMPARE(readFile(f.work() + u"/c.txt"_s), "charlie"_ba);

        f.select(f.list(), {u"a.txt"_s});
        // Each copy takes the next free name. a.txt is not yet in the work folder, so the first
        // copy is a.txt; then a[0].txt; then a[1].txt.
        for (int i = 0; i < 3; ++i)
            f.click(u"AdvGlowButton1"_s);
        QCOMPARE(sorted(LocalFileTools::folderEntries(f.work())),
                 (QStringList{u"a.txt"_s, u"a[0].txt"_s, u"a[1].txt"_s, u"b.txt"_s, u"c.txt"_s}));
        QCOMPARE(readFile(f.work() + u"/a[1].txt"_s), "alpha"_ba);
        // Five entries, because workFolderChanged refilled the list after the copies.
        QCOMPARE(f.workList.count(), 5);

        // Cancel at the question: nothing more.
        f.dialogs.answers.enqueue(false);
        f.click(u"AdvGlowButton1"_s);
        QCOMPARE(LocalFileTools::folderEntries(f.work()).size(), 5);
    }

    // The real runner: the copy runs on a worker thread behind the progress dialog.
    void copyThroughTheThreadedRunner()
    {
        Fixture f;
        // 3 << 20 is 3,145,728 bytes, big enough to report progress over several steps.
        QVERIFY(writeFile(f.chosen + u"/big.bin"_s, QByteArray(3 << 20, 'z')));
        f.chooseFolder(f.chosen);
        f.select(f.list(), {u"big.bin"_s});
        // The job now runs on a worker thread, with the panel set as the runner's owner.
        f.runner.setSynchronous(false);
        f.runner.setOwner(f.panel.get());
        QSignalSpy started(&f.runner, &JobRunner::started);
        f.click(u"AdvGlowButton1"_s);
        // The checks follow the click at once, so the click returns only after the worker job has
        // finished and its message was shown.
        QCOMPARE(started.count(), 1);
        QCOMPARE(f.lastMessage(), u"コピーしました。"_s);
        QCOMPARE(QFileInfo(f.work() + u"/big.bin"_s).size(), qint64(3 << 20));
    }

    // A folder, a vanished file and a pipe among the chosen entries: the rest is copied and each
    // skipped entry is named with its reason.
    void copyGoesOnPastWhatItCannotCopy()
    {
        Fixture f;
        const QStringList files{u"p.txt"_s, u"q.txt"_s, u"r.txt"_s, u"s.txt"_s, u"v.txt"_s};
        for (const QString &name : files)
            QVERIFY(writeFile(f.chosen + u'/' + name, name.toLatin1()));
        QVERIFY(writeFile(f.chosen + u"/sub/in.txt"_s, "in"_ba));
        // mkfifo makes a named pipe; an exit code of 0 means it exists.
        QCOMPARE(QProcess::execute(u"mkfifo"_s, {f.chosen + u"/pipe"_s}), 0);
        f.chooseFolder(f.chosen);
        // v.txt is listed and selected while it still exists, then removed, so it vanishes between
        // selection and copy.
        f.select(f.list(), files + QStringList{u"sub"_s, u"pipe"_s});
        QVERIFY(QFile::remove(f.chosen + u"/v.txt"_s)); // disappears after listing

        f.click(u"AdvGlowButton1"_s);
        const QString message = f.lastMessage();
        // Four copied: p, q, r and s. The vanished v.txt joins sub and pipe among the skipped
        // entries.
        QVERIFY2(message.startsWith(u"4件コピーしました。\n次の項目はコピーしていません:\n"_s), qPrintable(message));
        QVERIFY(message.contains(u"\nsub: フォルダはコピーしません"_s));
        QVERIFY(message.contains(u"\npipe: 通常のファイルではないためコピーしません"_s));
        QVERIFY(message.contains(u"\nv.txt: "_s));
        for (const QString &name : {u"p.txt"_s, u"q.txt"_s, u"r.txt"_s, u"s.txt"_s})
            QCOMPARE(readFile(f.work() + u'/' + name), name.toLatin1());
        QVERIFY(!QFile::exists(f.work() + u"/v.txt"_s)); // not even the reserved empty file
        QVERIFY(!QFile::exists(f.work() + u"/sub"_s));
        QVERIFY(!QFile::exists(f.work() + u"/pipe"_s));
        // Only the four copied files reached the work folder.
        QCOMPARE(f.workList.count(), 4);

        // Nothing copyable: a failure that says what to do, with the list.
        f.select(f.list(), {u"sub"_s, u"pipe"_s});
        f.click(u"AdvGlowButton1"_s);
        // With nothing copyable, the message is the failure text, followed by the same per-entry
        // reasons.
        QVERIFY2(f.lastMessage().startsWith(u"コピーに失敗しました！！"_s), qPrintable(f.lastMessage()));
        QVERIFY(f.lastMessage().contains(u"\nsub: フォルダはコピーしません"_s));
        // Still four entries: the failed copy added nothing.
        QCOMPARE(f.workList.count(), 4);
    }

    // A pipe among the chosen entries is left out and named; the files around it are packed.
    void compressGoesOnPastAPipe()
    {
        // This test needs lhasa as well; without it, the test fails here.
        QVERIFY2(!QStandardPaths::findExecutable(u"lhasa"_s).isEmpty(), "lhasa is not installed (make deps)");
        Fixture f;
        QVERIFY(writeFile(f.chosen + u"/a.txt"_s, "alpha"_ba));
        QVERIFY(writeFile(f.chosen + u"/b.txt"_s, "bravo"_ba));
        QCOMPARE(QProcess::execute(u"mkfifo"_s, {f.chosen + u"/pipe"_s}), 0);
        f.chooseFolder(f.chosen);
        Clock::setFixed(QDateTime(QDate(2017, 10, 20), QTime(9, 0)));
        f.select(f.list(), {u"a.txt"_s, u"pipe"_s, u"b.txt"_s});
        f.click(u"AButton1"_s);
        // The pipe is left out of the archive; both regular files are packed.
        QCOMPARE(lhaNames(f.work() + u"/COMP_2017-10-20-09-00.LZH"_s), (QStringList{u"a.txt"_s, u"b.txt"_s}));
        QVERIFY(f.lastMessage().startsWith(u"圧縮しました。\n"_s));
        QVERIFY(f.lastMessage().contains(u"pipe: 通常のファイルではないため入れませんでした"_s));

        // Nothing chosen: every regular file of the folder, the pipe named.
        Clock::setFixed(QDateTime(QDate(2017, 10, 20), QTime(9, 1)));
        f.list()->clearSelection();
        f.click(u"AButton1"_s);
        // With no selection, only regular files of the folder are packed; the pipe is still named
        // in the message.
        QCOMPARE(lhaNames(f.work() + u"/COMP_2017-10-20-09-01.LZH"_s), (QStringList{u"a.txt"_s, u"b.txt"_s}));
        QVERIFY(f.lastMessage().contains(u"pipe: "_s));

        // Only the pipe: nothing packed, and the message says why.
        Clock::setFixed(QDateTime(QDate(2017, 10, 20), QTime(9, 2)));
        f.select(f.list(), {u"pipe"_s});
        f.click(u"AButton1"_s);
        // When no entry can be packed, no archive file is created at all.
        QVERIFY(!QFile::exists(f.work() + u"/COMP_2017-10-20-09-02.LZH"_s));
        QVERIFY(f.lastMessage().startsWith(u"書庫に入れるファイルがありません。\n次の項目は入れていません:\npipe: "_s));
    }

    void selectAllOrNone()
    {
        Fixture f;
        for (const QString &name : {u"1.txt"_s, u"2.txt"_s, u"3.txt"_s})
            QVERIFY(writeFile(f.chosen + u'/' + name, "x"_ba));
        f.chooseFolder(f.chosen);
        // The checkbox label shows the current state, and each click toggles between selecting all
        // three entries and none.
        auto *check = f.control<QCheckBox>(u"CheckBox5"_s);
        QCOMPARE(check->text(), u"全てなし"_s);
        check->click();
        QCOMPARE(check->text(), u"全てあり"_s);
        QCOMPARE(f.list()->selectedItems().size(), 3);
        check->click();
        QCOMPARE(check->text(), u"全てなし"_s);
        QVERIFY(f.list()->selectedItems().isEmpty());
    }

    void deleteRemovesFilesAndNamesWhatStays()
    {
        Fixture f;
        QVERIFY(writeFile(f.work() + u"/old.txt"_s, "x"_ba));
        QVERIFY(writeFile(f.work() + u"/sub/in.txt"_s, "x"_ba));
        f.listWorkFolder();
        // Multi-selection, so both a file and a folder can stay selected together.
        f.workList.setSelectionMode(QAbstractItemView::MultiSelection);
        f.select(&f.workList, {u"old.txt"_s, u"sub"_s});
        // No answer is queued, so the scripted confirmation accepts.
        f.click(u"BitBtn3"_s);
        QVERIFY(!QFile::exists(f.work() + u"/old.txt"_s));
        // The folder is not deleted, and the file inside it is untouched.
        QVERIFY(QFileInfo(f.work() + u"/sub/in.txt"_s).isFile());
        QVERIFY(f.lastMessage() != u"削除しました！！"_s);
        // Instead of the plain success text, the message ends with the name of the entry that
        // stayed.
        QVERIFY(f.lastMessage().endsWith(u"\nsub"_s));
        // After the refill, only sub is left in the list.
        QCOMPARE(f.workList.count(), 1);

        QVERIFY(writeFile(f.work() + u"/new.txt"_s, "x"_ba));
        f.listWorkFolder();
        // The list is still in multi-selection mode; select() clears the old selection first.
        f.select(&f.workList, {u"new.txt"_s});
        f.click(u"BitBtn3"_s);
        QCOMPARE(f.lastMessage(), u"削除しました！！"_s);
        QCOMPARE(LocalFileTools::folderEntries(f.work()), QStringList{u"sub"_s});
    }

    void rename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("answer");    // "<cancel>" presses Cancel
        QTest::addColumn<QString>("renamedTo"); // empty: unchanged
        QTest::addColumn<QString>("message");
        const QString refused = u"変更出来ませんでした！"_s;
        // The prompt offers the part before the first dot. The answer replaces just that part:
        // report.2017.pdf offers "report", and "2017-10-20" gives 2017-10-20.2017.pdf.
        QTest::newRow("first dot") << u"report.2017.pdf"_s << u"report"_s << u"2017-10-20"_s << u"2017-10-20.2017.pdf"_s
                                   << u"変更しました！！"_s;
        // With no dot, the offered text is empty and the answer is put in front of the whole name:
        // X plus README gives XREADME.
        QTest::newRow("no dot") << u"README"_s << QString() << u"X"_s << u"XREADME"_s << u"変更しました！！"_s;
        QTest::newRow("unchanged") << u"report.2017.pdf"_s << u"report"_s << u"report"_s << QString() << refused;
        // Cancel is no failure: nothing more is shown.
        QTest::newRow("cancel") << u"report.2017.pdf"_s << u"report"_s << u"<cancel>"_s << QString() << QString();
        // An empty answer is queued, unlike the cancel row, and is refused.
        QTest::newRow("empty") << u"report.2017.pdf"_s << u"report"_s << QString() << QString() << refused;
        // The target taken.txt already exists, so the rename is refused and the message gets a
        // line naming it.
        QTest::newRow("name exists") << u"a.txt"_s << u"a"_s << u"taken"_s << QString()
                                     << refused + u"\ntaken.txt は既にあります。"_s;
        // An answer containing ../ would move the file out of the work folder and is refused.
        QTest::newRow("leaves the folder") << u"a.txt"_s << u"a"_s << u"../a"_s << QString() << refused;
    }

    void rename()
    {
        QFETCH(QString, name);
        QFETCH(QString, offered);
        QFETCH(QString, answer);
        QFETCH(QString, renamedTo);
        QFETCH(QString, message);
        Fixture f;
        QVERIFY(writeFile(f.work() + u'/' + name, "mine"_ba));
        QVERIFY(writeFile(f.work() + u"/taken.txt"_s, "other"_ba));
        f.listWorkFolder();
        f.select(&f.workList, {name});
        // When no text answer is queued, the scripted prompt counts as cancelled.
        if (answer != u"<cancel>")
            f.dialogs.textAnswers.enqueue(answer);
        // Calls the slot directly; no button is involved.
        f.panel->renameSelectedWorkFile();

        // The first dialog shown is the rename prompt, and its initial field is the prefilled
        // text.
        const ScriptedDialogs::Shown asked = f.dialogs.shown.value(0);
        QCOMPARE(asked.text, u"納品日|新しいファイル名を入力して下さい。"_s);
        QCOMPARE(asked.initial, offered);
        // An empty message column means nothing was shown after the prompt.
        if (message.isEmpty())
            QCOMPARE(f.dialogs.shown.size(), 1);
        else
            QCOMPARE(f.lastMessage(), message);
        // The rename never overwrites taken.txt, in any row.
        QCOMPARE(readFile(f.work() + u"/taken.txt"_s), "other"_ba);
        if (renamedTo.isEmpty()) {
            QCOMPARE(readFile(f.work() + u'/' + name), "mine"_ba);
            // Two entries: the untouched file and taken.txt.
            QCOMPARE(LocalFileTools::folderEntries(f.work()).size(), 2);
        } else {
            QVERIFY(!QFile::exists(f.work() + u'/' + name));
            QCOMPARE(readFile(f.work() + u'/' + renamedTo), "mine"_ba);
            QVERIFY(!f.workList.findItems(renamedTo, Qt::MatchExactly).isEmpty());
        }
    }

    void folderButtonHistoryAndListing()
    {
        Fixture f;
        QVERIFY(writeFile(f.chosen + u"/doc.txt"_s, "x"_ba));
        // The frame is shown, so focus changes later in the test are really delivered.
        f.frame->show();
        auto *browse = f.frame->findChild<QPushButton *>(u"AButton2"_s);
        QVERIFY(browse);

        // Cancelled picker.
        browse->click();
        // With no queued answer the picker counts as cancelled, and a message is shown.
        QCOMPARE(f.lastMessage(), u"利用できません！！"_s);

        f.dialogs.textAnswers.enqueue(f.chosen);
        f.box()->addItem(u"/elsewhere"_s);
        browse->click();
        QCOMPARE(f.box()->currentText(), f.chosen);
        QCOMPARE(f.settings.readString(u"PackForda"_s), f.chosen);
        // A picked folder becomes the current text, is stored under PackForda and moves to the top
        // of the history.
        QCOMPARE(f.box()->itemText(0), f.chosen);

        // Enter on a text already in the history moves it to the top without a second copy.
        f.box()->setEditText(u"/elsewhere"_s);
        QTest::keyClick(f.box()->lineEdit(), Qt::Key_Return);
        // Two items: the picked folder and /elsewhere, with no duplicate entry.
        QCOMPARE(f.box()->count(), 2);
        QCOMPARE(f.box()->itemText(0), u"/elsewhere"_s);
        QCOMPARE(f.box()->currentText(), u"/elsewhere"_s);

        // Typing a path and Enter only records it; leaving the box lists the folder.
        QVERIFY(f.list()->count() == 0);
        f.frame->subPager()->setCurrentIndex(3); // "Up/Down" shows the box
        // Activating the window lets setFocus take effect. QTRY waits, because focus arrives
        // through events.
        QApplication::setActiveWindow(f.frame.get());
        f.box()->setFocus();
        QTRY_VERIFY(f.box()->hasFocus());
        f.box()->setEditText(f.chosen);
        QTest::keyClick(f.box()->lineEdit(), Qt::Key_Return);
        // Enter alone records the path but leaves the list empty.
        QCOMPARE(f.list()->count(), 0);
        f.frame->findChild<QComboBox *>(u"Edit10"_s)->setFocus();
        // Moving focus to another combo makes the box lose focus and list the folder. QTRY_COMPARE
        // polls until the events are processed.
        QTRY_COMPARE(f.list()->count(), 1);
        QCOMPARE(f.list()->item(0)->text(), u"doc.txt"_s);

        // Picking from the list lists that folder.
        QVERIFY(writeFile(dir2(f) + u"/other.txt"_s, "x"_ba));
        f.box()->insertItem(0, dir2(f));
        f.box()->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, because that signal is for user choices only,
        // so it is emitted by hand as a pick from the list would.
        emit f.box()->activated(0);
        QCOMPARE(f.list()->count(), 1);
        QCOMPARE(f.list()->item(0)->text(), u"other.txt"_s);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestLocalFilesPanel)
#include "tst_localfilespanel.moc"
