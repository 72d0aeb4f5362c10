/*
 * Drives DataDriveDialog through its real widgets, found by object name, with a fresh DialogRun
 * and a shown dialog that init makes before each test and cleanup tears down. User answers come
 * from the scripted dialogs: yes/no answers and picker texts are queued before a click and taken
 * in the order the dialog asks, and every box shown is recorded for the checks that follow. The
 * clock is fixed at 13 December 2026, 9:30, so archive names are known in advance. Tests cover the
 * folder box, the lock and reset, backups, restores, network data, the restart notice and the main
 * window's file button.
 */
#include "AddressBookStore.h"
#include "Application.h"
#include "Clock.h"
#include "DataBackup.h"
#include "DataDriveDialog.h"
#include "DataDriveFixture.h"
#include "Database.h"
#include "DialogRun.h"
#include "JobRunner.h"
#include "LzhArchiver.h"
#include "MainWindow.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace DataDriveFixture;

class tst_DataDriveDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<DialogRun> m_run;
    std::unique_ptr<DataDriveDialog> m_dialog;

    QString root() const { return m_root->path(); }

    template <typename T> T *child(const QString &name)
    {
        // A missing control aborts the whole test program with its name, instead of handing a null
        // pointer to later checks.
        T *found = m_dialog->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    void click(const QString &button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    // Returns the database file of the run's default data folder, where DialogRun put three
    // contacts.
    QString databaseFile() const { return databaseIn(m_run->context.paths.userFolder()); }

private slots:
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }

    // A screen reader names each choice by its own text, never by the title of the box around it, and
    // no two controls of the dialog alike.
    void choicesAreNamedByTheirOwnText()
    {
        // names collects the visible buttons only, and the final check compares them with their
        // set to find duplicates.
        QStringList names;
        const QList<QAbstractButton *> buttons = m_dialog->findChildren<QAbstractButton *>();
        int choices = 0;
        for (QAbstractButton *button : buttons) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(button->objectName()));
            if (qobject_cast<QRadioButton *>(button) || qobject_cast<QCheckBox *>(button)) {
                ++choices;
                // A choice passes if its accessible name equals its text without the & mnemonic
                // marker, or equals its explicit accessible name.
                QVERIFY2(name == button->text().remove(u'&') || name == button->accessibleName(),
                         qPrintable(button->objectName() + u": "_s + name));
            }
            if (button->isVisibleTo(m_dialog.get()))
                names << name;
        }
        QVERIFY(choices >= 5); // the drive radios, the engine radios, the unlock box
        // The set of names is smaller than the list only if two visible controls share a name.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    }

    void init()
    {
        // QTest calls init before every test function, including those declared above it, so each
        // one starts with a new temporary home and a new dialog.
        m_root = std::make_unique<QTemporaryDir>();
        m_run = std::make_unique<DialogRun>(root());
        QVERIFY(m_run->data.isOpen());
        // The clock is fixed before the dialog is made, so both the dialog and any job it starts
        // see 13 December 2026.
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        m_dialog = std::make_unique<DataDriveDialog>(m_run->context);
        m_dialog->show();
    }

    void cleanup()
    {
        // The dialog was made from m_run's context, which points into the run's members, so the
        // dialog has to go first.
        m_dialog.reset();
        m_run.reset();
        Clock::setFixed(QDateTime());
    }

    void showsTheDataFolder()
    {
        QCOMPARE(m_dialog->windowTitle(), u"データの保存先とバックアップ"_s);
        QVERIFY(child<QRadioButton>(u"RadioButton1"_s)->isChecked());
        QCOMPARE(child<QLineEdit>(u"Edit3"_s)->text(), QString()); // the default folder
        // Edit7 shows the folder in use, which is the resolved default folder when Edit3 is empty.
        QCOMPARE(child<QLineEdit>(u"Edit7"_s)->text(), m_run->context.paths.userFolder());
        QCOMPARE(child<QLineEdit>(u"Edit5"_s)->text(), QString()); // "C" kept from Windows names no folder
    }

    void lockBoxGuardsTheReset()
    {
        auto *lock = child<QCheckBox>(u"CheckBox1"_s);
        auto *reset = child<QPushButton>(u"Button1"_s);
        // The lock starts set, so reset starts disabled; each click toggles both the box's text
        // and whether reset is enabled.
        QVERIFY(lock->isChecked());
        QCOMPARE(lock->text(), u"ロック解除"_s);
        QVERIFY(!reset->isEnabled());
        // The click lands near the left edge, on the indicator, rather than at the centre.
        QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(4, lock->height() / 2));
        QCOMPARE(lock->text(), u"ロック設定"_s);
        QVERIFY(reset->isEnabled());
        QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(4, lock->height() / 2));
        QCOMPARE(lock->text(), u"ロック解除"_s);
        QVERIFY(!reset->isEnabled());
    }

    void resetAsksSafelyThenEmpties_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void resetAsksSafelyThenEmpties()
    {
        QFETCH(bool, answer);
        // Reset is disabled while the lock is set, so the box is toggled first.
        child<QCheckBox>(u"CheckBox1"_s)->click();
        // The queued answer is taken by the confirmation that reset asks for.
        m_run->dialogs.answers.enqueue(answer);
        click(u"Button1"_s);
        const auto question = m_run->dialogs.shown.first();
        QCOMPARE(question.text, m_run->context.paths.userFolder() +
                                    u"フォルダのデータを全て削除します宜しいですか？"_s +
                                    u"\n削除の後、このダイアログを閉じるとプログラムは一旦終了します。"_s);
        QCOMPARE(question.defaultButton, Dialogs::Default::Safe);
        // Only OK empties ADRESS; TEMPLATE keeps its one row either way.
        QCOMPARE(countRows(databaseFile(), u"ADRESS"_s), answer ? 0 : 3);
        QCOMPARE(countRows(databaseFile(), u"TEMPLATE"_s), 1);
        if (answer) {
            QCOMPARE(m_run->dialogs.shown.last().text, u"削除しました！！"_s);
            QCOMPARE(m_dialog->lastReset(), 1);
        } else {
            // After Cancel the question is the only box shown.
            QCOMPARE(m_run->dialogs.shown.size(), 1);
        }
        // The pages show the data opened at start: after a reset the program ends, as the notice says.
        QCOMPARE(child<QLabel>(u"RestartNotice"_s)->text(),
                 answer ? u"データを置き換えたので、閉じるとプログラムを一旦終了します。もう一度起動すると新しいデータで使えます。"_s
                        : u"閉じてもプログラムはそのまま使えます。"_s);
        // AdvGlassButton2 closes the dialog, and only a confirmed reset makes that close end the
        // program.
        click(u"AdvGlassButton2"_s);
        QCOMPARE(m_dialog->endsProgram(), answer);
    }

    // Only a change that the running program cannot take ends it, and the dialog says so before.
    void closingEndsTheProgramOnlyAfterAChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("ends");
        QTest::newRow("nothing") << QString() << false;
        QTest::newRow("only the medium") << u"medium"_s << false;
        QTest::newRow("a backup") << u"backup"_s << false;
        QTest::newRow("the same data folder typed again") << u"same folder"_s << false;
        QTest::newRow("another data folder") << u"folder"_s << true;
        QTest::newRow("a data folder changed and changed back") << u"folder and back"_s << false;
        QTest::newRow("the server chosen without its fields") << u"server without fields"_s << false;
    }

    void closingEndsTheProgramOnlyAfterAChange()
    {
        QFETCH(QString, change);
        QFETCH(bool, ends);
        auto *notice = child<QLabel>(u"RestartNotice"_s);
        QCOMPARE(notice->text(), u"閉じてもプログラムはそのまま使えます。"_s);
        auto *edit3 = child<QLineEdit>(u"Edit3"_s);
        // setText does not emit editingFinished, which is what the dialog acts on, so the helper
        // emits it the way leaving the box would.
        const auto typeFolder = [&](const QString &folder) {
            edit3->setText(folder);
            emit edit3->editingFinished();
        };
        if (change == u"medium"_s)
            child<QLineEdit>(u"Edit5"_s)->setText(root() + u"/usb"_s);
        if (change == u"backup"_s)
            click(u"PictureButton3"_s);
        // An empty box means the default folder, which is already in use, so nothing changes.
        if (change == u"same folder"_s)
            typeFolder(QString());
        if (change.startsWith(u"folder"_s))
            typeFolder(root() + u"/nas/Email"_s);
        // Typing the default back after another folder restores the original choice, and the
        // notice returns to saying that the program goes on.
        if (change == u"folder and back"_s)
            typeFolder(QString());
        if (change == u"server without fields"_s)
            child<QRadioButton>(u"EngineServer"_s)->setChecked(true);
        if (ends)
            QCOMPARE(notice->text(), u"閉じるとプログラムを一旦終了します。変更は次回の起動から使われます。"_s);
        else if (change != u"server without fields"_s)
            QCOMPARE(notice->text(), u"閉じてもプログラムはそのまま使えます。"_s);
        // Clearing the record leaves only the boxes shown on close for the checks below.
        m_run->dialogs.shown.clear();
        click(u"AdvGlassButton2"_s);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->endsProgram(), ends);
        const QStringList restart{u"「一旦終了します。」もう一度立ち上げ直して下さい。"_s};
        // The restart message appears exactly when the close ends the program.
        QCOMPARE(m_run->dialogs.texts(u"message"_s).contains(restart.first()), ends);
        // The medium box was only set with setText, yet its text is in MEDEA after the close.
        if (change == u"medium"_s)
            QCOMPARE(m_run->settings.readString(u"MEDEA"_s), root() + u"/usb"_s);
    }

    void dataFolderBoxSetsDatdr_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("otherMedium");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a folder") << u"@/shared/Email"_s << false << u"@/shared/Email"_s;
        QTest::newRow("empty: the default folder") << u""_s << false << u"default"_s;
        QTest::newRow("Windows C drive") << u"c:\\Email"_s << false << u"default"_s;
        QTest::newRow("other medium selected: unchanged") << u"@/shared/Email"_s << true << u"default"_s;
    }

    void dataFolderBoxSetsDatdr()
    {
        QFETCH(QString, typed);
        QFETCH(bool, otherMedium);
        QFETCH(QString, expected);
        // '@' in the row data means the temporary root, which is known only once the test runs.
        typed.replace(u'@', root());
        // "default" expects the run's user folder. An empty box and a Windows path such as
        // c:\Email both leave DATDR at the default, and with another medium selected the typed
        // folder is ignored.
        expected = expected == u"default"_s ? m_run->context.paths.userFolder() : expected.replace(u'@', root());
        if (otherMedium)
            child<QRadioButton>(u"RadioButton3"_s)->setChecked(true);
        auto *edit3 = child<QLineEdit>(u"Edit3"_s);
        edit3->setText(typed);
        emit edit3->editingFinished();
        QCOMPARE(m_run->settings.readString(u"DATDR"_s), expected);
        QCOMPARE(child<QLineEdit>(u"Edit7"_s)->text(), expected);
    }

    void browseChoosesTheDataFolder()
    {
        // The picker's answer ends in a slash, but DATDR and the box get it without one.
        m_run->dialogs.textAnswers.enqueue(root() + u"/nas/Email/"_s);
        click(u"Edit3Browse"_s);
        QCOMPARE(m_run->settings.readString(u"DATDR"_s), root() + u"/nas/Email"_s);
        QCOMPARE(child<QLineEdit>(u"Edit3"_s)->text(), root() + u"/nas/Email"_s);
    }

    void backupToTheDataDrive()
    {
        click(u"PictureButton3"_s);
        const QString archive = QDir(m_run->context.paths.backupFolder()).filePath(u"M_2026-12-13.LZH"_s);
        // With the synchronous runner, the job has finished and shown its message by the time the
        // click returns.
        QCOMPARE(m_run->dialogs.texts(u"message"_s), QStringList{u"バックアップしました: "_s + archive});
        QList<LzhEntry> entries;
        QVERIFY(LzhArchiver().list(archive, &entries).ok);
        QStringList names;
        for (const LzhEntry &entry : entries)
            names << entry.name;
        names.sort();
        // The data folder is the default one, where the settings file lies.
        QCOMPARE(names, (QStringList{u"EMDB.sqlite"_s, u"FKANSET.INI"_s}));
    }

    void backupToAMissingMedium()
    {
        // Another medium is selected and its folder named, but that folder does not exist.
        child<QRadioButton>(u"RadioButton3"_s)->setChecked(true);
        child<QLineEdit>(u"Edit5"_s)->setText(root() + u"/usb"_s);
        click(u"PictureButton3"_s);
        QCOMPARE(m_run->dialogs.texts(u"message"_s), QStringList{u"メデアが挿入されていません！"_s});
        // The attempt does not create the missing medium folder.
        QVERIFY(!QFileInfo::exists(root() + u"/usb"_s));
    }

    void backupToAnotherMedium()
    {
        QVERIFY(QDir().mkpath(root() + u"/usb"_s));
        child<QRadioButton>(u"RadioButton3"_s)->setChecked(true);
        // The browse button takes this text as the picked medium folder.
        m_run->dialogs.textAnswers.enqueue(root() + u"/usb"_s);
        click(u"Edit5Browse"_s);
        click(u"PictureButton3"_s);
        // On a medium, the archive goes under Tarnwick_DATA/Email with the day's name.
        QVERIFY(QFileInfo::exists(root() + u"/usb/Tarnwick_DATA/Email/M_2026-12-13.LZH"_s));
    }

    void restoreRoundTrip()
    {
        m_run->runner.setSynchronous(false); // once on a worker thread behind the progress dialog, as in the program
        click(u"PictureButton3"_s);
        const QString archive = QDir(m_run->context.paths.backupFolder()).filePath(u"M_2026-12-13.LZH"_s);
        QVERIFY(QFileInfo::exists(archive));
        // Deleting a contact after the backup lets the restore prove itself by bringing that
        // contact back.
        QVERIFY(AddressBookStore(m_run->data).deleteContact(u"000001"_s).ok);
        // Moving the clock to the next day names the archive made before restoring
        // M_2026-12-14_復元前.LZH, so it is kept apart from the backup being restored.
        Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
        m_run->dialogs.shown.clear();
        m_run->dialogs.textAnswers.enqueue(archive);
        m_run->dialogs.answers.enqueue(true);
        click(u"RestoreButton"_s);
        // The first recorded box is the file picker, so the confirmation is the second.
        const auto question = m_run->dialogs.shown.at(1); // after the file picker
        QVERIFY2(question.text.startsWith(u"「M_2026-12-13.LZH」は2026年12月13日のデータです。"_s),
                 qPrintable(question.text));
        QVERIFY2(question.text.endsWith(u"復元の後、プログラムは一旦終了します。"_s), qPrintable(question.text));
        QCOMPARE(question.defaultButton, Dialogs::Default::Safe);
        QVERIFY(AddressBookStore(m_run->data).contactExists(u"000001"_s));
        QVERIFY(QFileInfo::exists(QDir(m_run->context.paths.backupFolder()).filePath(u"M_2026-12-14_復元前.LZH"_s)));
        // Then the program ends like after every change here, and the notice said so, not that the
        // program goes on.
        QCOMPARE(child<QLabel>(u"RestartNotice"_s)->text(),
                 u"データを置き換えたので、閉じるとプログラムを一旦終了します。もう一度起動すると新しいデータで使えます。"_s);
        QVERIFY(m_dialog->endsProgram());
        QCOMPARE(m_run->dialogs.texts(u"message"_s).last(), u"「一旦終了します。」もう一度立ち上げ直して下さい。"_s);
    }

    void restoreRefusedStaysOpen()
    {
        // The name has the form of a dated archive, but the content is not an LZH archive, so the
        // restore must refuse it and keep the three contacts.
        const QString archive = root() + u"/M_2026-01-01.LZH"_s;
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("junk");
        f.close();
        m_run->dialogs.textAnswers.enqueue(archive);
        m_run->dialogs.answers.enqueue(true);
        click(u"RestoreButton"_s);
        QVERIFY(m_run->dialogs.texts(u"message"_s).last().startsWith(u"「M_2026-01-01.LZH」から復元できません。"_s));
        QVERIFY(!m_dialog->endsProgram());
        QCOMPARE(AddressBookStore(m_run->data).countContacts(), 3);
    }

    void networkData_data()
    {
        QTest::addColumn<bool>("withMaster");
        QTest::newRow("from the master archive") << true;
        QTest::newRow("no master archive") << false;
    }

    void networkData()
    {
        QFETCH(bool, withMaster);
        // A two-contact database packed as Master/Master.LZH under the user folder seeds the new
        // network data folder; without it, an empty database is made.
        if (withMaster) {
            const QString source = root() + u"/master"_s;
            QVERIFY(QDir().mkpath(source));
            QVERIFY(fillDatabase(source, 2));
            const QString master = m_run->context.paths.userFolder() + u"/Master/Master.LZH"_s;
            QVERIFY(QDir().mkpath(QFileInfo(master).path()));
            QVERIFY(LzhArchiver().update(master, source, {databaseFileName()}).ok);
        }
        const QString share = root() + u"/share"_s;
        QVERIFY(QDir().mkpath(share));
        m_run->dialogs.textAnswers.enqueue(share);
        // The picker's answer fills Edit4 with the share folder.
        click(u"AdvGlowButton2"_s);
        QCOMPARE(child<QLineEdit>(u"Edit4"_s)->text(), share);
        m_run->dialogs.answers.enqueue(true);
        click(u"AdvGlowButton1"_s);
        // The first message is the confirmation that the queued answer accepts.
        QCOMPARE(m_run->dialogs.texts(u"message"_s).at(0), share + u"にデータを作成します!!\n\r宜しいですが？"_s);
        const QString target = share + u"/Email"_s;
        QCOMPARE(m_run->settings.readString(u"DATDR"_s), target);
        QCOMPARE(child<QLineEdit>(u"Edit7"_s)->text(), target);
        // The new folder share/Email becomes DATDR and holds either the master's two contacts or
        // none.
        QCOMPARE(countRows(databaseIn(target), u"ADRESS"_s), withMaster ? 2 : 0);
        QCOMPARE(m_run->dialogs.texts(u"message"_s).last().contains(u"空のデータベース"_s), !withMaster);

        // A second time the folder exists: nothing changes.
        m_run->dialogs.answers.enqueue(true);
        // DATDR is set back to the user folder, so the check below shows that a second attempt
        // leaves it alone.
        m_run->settings.writeString(u"DATDR"_s, m_run->context.paths.userFolder());
        click(u"AdvGlowButton1"_s);
        QCOMPARE(m_run->dialogs.texts(u"message"_s).last(), u"フォルダが存在します！！"_s);
        QCOMPARE(m_run->settings.readString(u"DATDR"_s), m_run->context.paths.userFolder());
    }

    void networkPickerCancelledAndNoFolder()
    {
        // An empty answer is a cancelled picker; two messages follow, one from the browse button
        // and one from the create button.
        m_run->dialogs.textAnswers.enqueue(QString());
        click(u"AdvGlowButton2"_s);
        click(u"AdvGlowButton1"_s);
        QCOMPARE(m_run->dialogs.texts(u"message"_s),
                 (QStringList{u"利用できません！！"_s, u"ネットワークドライブが作成されていません。"_s}));
    }

    void frameButtonOpensTheDialogAndCloses_data()
    {
        QTest::addColumn<bool>("hooked");
        QTest::newRow("dialog given") << true;
        QTest::newRow("no dialog") << false;
    }

    void frameButtonOpensTheDialogAndCloses()
    {
        QFETCH(bool, hooked);
        PageSet pages;
        int shown = 0;
        // The file button is enabled only when a dataLocation hook is given; the hook counts its
        // calls and returns true.
        if (hooked) {
            pages.dataLocation = [&shown](QWidget *) {
                ++shown;
                return true;
            };
        }
        MainWindow form(m_run->context, pages, {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *file = form.findChild<QPushButton *>(u"AdvGlassButton16"_s);
        QVERIFY(file);
        QCOMPARE(file->text(), u"ﾌｧｲﾙ"_s);
        QCOMPARE(file->isEnabled(), hooked);
        QTest::mouseClick(file, Qt::LeftButton);
        QCOMPARE(shown, hooked ? 1 : 0);
        // Once the hook has returned true the form is no longer visible; without a hook the
        // disabled button does nothing.
        QCOMPARE(form.isVisible(), !hooked);
    }
};

QTEST_MAIN(tst_DataDriveDialog)
#include "tst_DataDriveDialog.moc"
