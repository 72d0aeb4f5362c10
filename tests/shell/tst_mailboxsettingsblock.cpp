// The mailbox block of the settings page on a real settings file and a secret store kept in memory.
#include "AppContext.h"
#include "MailboxSettingsBlock.h"
#include "PrivateProfile.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestMailboxSettingsBlock : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Settings keeps passwords here; contents() shows what the store holds under each key.
    std::unique_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<Settings> m_settings;
    ScriptedDialogs m_dialogs;
    AppContext m_context;
    // Owns the block and m_elsewhere, so destroying it in cleanup() or in the next showBlock()
    // frees both raw pointers below.
    std::unique_ptr<QWidget> m_window; // the block, and a field to move the focus to
    MailboxSettingsBlock *m_block = nullptr;
    QLineEdit *m_elsewhere = nullptr;

    template <typename T> T *child(const QString &name)
    {
        // qFatal stops the run, so callers never get a null control back.
        T *found = m_block->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    // Typed by the user and left for another control of the window.
    void type(const QString &name, const QString &text)
    {
        auto *field = child<QLineEdit>(name);
        // Focus arrives through window-system events, hence the waits; selectAll makes the typed
        // text replace whatever the field held.
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, text);
        // Moving the focus to another control of the same window is what makes the block store the
        // field.
        m_elsewhere->setFocus();
        QTRY_VERIFY(m_elsewhere->hasFocus());
    }

    QString inFile(const QString &section, const QString &ident)
    {
        // Reads the ini file directly, bypassing Settings, to see what the file itself holds.
        return PrivateProfile(m_settings->IniFileName()).readValue(section, ident);
    }

    void showBlock()
    {
        // A new window each call; assigning destroys the previous window together with its block.
        m_window = std::make_unique<QWidget>();
        m_block = new MailboxSettingsBlock(m_context, m_window.get());
        m_elsewhere = new QLineEdit(m_window.get());
        m_elsewhere->move(0, 600);
        m_window->resize(600, 700);
        m_window->show();
        // The focus moves in type() need the window on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void init()
    {
        // A fresh temporary folder per test, so no settings file carries over between tests.
        m_dir = std::make_unique<QTemporaryDir>();
        m_context.paths = temporaryPaths(m_dir->path());
        m_secrets = std::make_unique<MemorySecretStore>();
        m_settings = std::make_unique<Settings>(m_secrets.get());
        m_settings->setIniFileName(m_context.paths.settingsFile());
        m_context.settings = m_settings.get();
        m_context.dialogs = &m_dialogs;
        // Cleared so that cleanup() checks only this test's error dialogs.
        m_dialogs.shown.clear();
    }

    void cleanup()
    {
        // The window is destroyed first, so any error raised while it goes away is counted by the
        // check below.
        m_window.reset();
        QCOMPARE(m_dialogs.texts(u"error"_s), QStringList());
    }

    void fieldsAreWrittenWhenLeft()
    {
        showBlock();
        type(u"MailboxHostEdit"_s, u"imap.example.jp"_s);
        type(u"MailboxPortEdit"_s, u"1993"_s);
        type(u"MailboxUserEdit"_s, u"office@example.jp"_s);
        type(u"MailboxPassEdit"_s, u"box-secret"_s);
        QCOMPARE(m_settings->readString(u"MailboxHost"_s), u"imap.example.jp"_s);
        QCOMPARE(m_settings->readString(u"MailboxPort"_s), u"1993"_s);
        QCOMPARE(m_settings->readString(u"MailboxUser"_s), u"office@example.jp"_s);
        // The password lives in the secret store; the file keeps an empty key.
        QCOMPARE(m_secrets->contents().value(u"Mailbox\\06"_s), u"box-secret"_s);
        QCOMPARE(inFile(u"Mailbox\\06"_s, u"Text"_s), QString());
        QFile file(m_settings->IniFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The password must not appear anywhere in the file's raw bytes.
        QVERIFY(!file.readAll().contains("box-secret"));

        auto *protocol = child<QComboBox>(u"MailboxProtocolChoice"_s);
        auto *security = child<QComboBox>(u"MailboxSecurityChoice"_s);
        // The port's placeholder follows the protocol choice and changes when index 1 is chosen
        // below.
        QCOMPARE(child<QLineEdit>(u"MailboxPortEdit"_s)->placeholderText(), u"空欄: 993"_s);
        protocol->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only on a user's choice;
        // emitting it stands for the user closing the list on that item.
        emit protocol->activated(1);
        security->setCurrentIndex(1);
        emit security->activated(1);
        QCOMPARE(m_settings->readInteger(u"MailboxProtocol"_s), 1);
        QCOMPARE(m_settings->readInteger(u"MailboxSecurity"_s), 1);
        QCOMPARE(child<QLineEdit>(u"MailboxPortEdit"_s)->placeholderText(), u"空欄: 110"_s);
    }

    // Shown again (the page entered again), the block reads what the file and the store hold now.
    void showingReadsTheStoredValues()
    {
        m_settings->writeString(u"MailboxHost"_s, u"pop.example.jp"_s);
        m_settings->writeInteger(u"MailboxProtocol"_s, 1);
        // Written through Settings, which puts the password in the secret store.
        m_settings->writeString(u"MailboxPass"_s, u"stored-pw"_s);
        showBlock();
        QCOMPARE(child<QLineEdit>(u"MailboxHostEdit"_s)->text(), u"pop.example.jp"_s);
        QCOMPARE(child<QComboBox>(u"MailboxProtocolChoice"_s)->currentText(), u"POP3"_s);
        // The security item was not written here, so this is what the block shows without a stored
        // value.
        QCOMPARE(child<QComboBox>(u"MailboxSecurityChoice"_s)->currentText(), u"SSL/TLS"_s);
        QCOMPARE(child<QLineEdit>(u"MailboxPassEdit"_s)->text(), u"stored-pw"_s);
        QCOMPARE(child<QLineEdit>(u"MailboxPassEdit"_s)->echoMode(), QLineEdit::Password);
        QTest::mouseClick(child<QCheckBox>(u"MailboxPassShow"_s), Qt::LeftButton);
        QCOMPARE(child<QLineEdit>(u"MailboxPassEdit"_s)->echoMode(), QLineEdit::Normal);

        // Hiding and showing again rereads the file, so the value written in between appears.
        m_block->hide();
        m_settings->writeString(u"MailboxHost"_s, u"imap.example.jp"_s);
        m_block->show();
        QCOMPARE(child<QLineEdit>(u"MailboxHostEdit"_s)->text(), u"imap.example.jp"_s);
    }

    // A password the secret store failed to give stays as it is stored until the user types a new one.
    void unreadablePasswordIsNeverWrittenBack()
    {
        m_settings->writeString(u"MailboxPass"_s, u"real-pw"_s);
        // From here the store fails, so showBlock() cannot load "real-pw" into the field.
        m_secrets->setFailing(true, false);
        showBlock();
        auto *password = child<QLineEdit>(u"MailboxPassEdit"_s);
        QCOMPARE(password->text(), QString());
        QVERIFY(password->placeholderText().contains(u"読み出せません"_s));
        auto *notice = child<QLabel>(u"MailboxPasswordNotice"_s);
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().startsWith(u"受信のパスワードを保管場所から読み出せませんでした。"_s));

        // Entering and leaving the empty field without typing, then save(), must leave the stored
        // password as it was.
        password->setFocus();
        QTRY_VERIFY(password->hasFocus());
        m_elsewhere->setFocus();
        QTRY_VERIFY(m_elsewhere->hasFocus());
        m_block->save();
        QCOMPARE(m_secrets->contents().value(u"Mailbox\\06"_s), u"real-pw"_s);

        // Typing a new one replaces the stored password and hides the notice.
        type(u"MailboxPassEdit"_s, u"typed-pw"_s);
        QVERIFY(!notice->isVisible());
        QCOMPARE(m_secrets->contents().value(u"Mailbox\\06"_s), u"typed-pw"_s);
    }

    void everyInputHasAPurposefulName()
    {
        showBlock();
        QSet<QString> names;
        for (QWidget *widget : m_block->findChildren<QWidget *>()) {
            // Hidden parts (the drop-down lists' pop-ups) are not on the page.
            if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel *>(widget))
                continue;
            const QString name = widget->accessibleName();
            // On failure the message names the control that has no accessible name.
            QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
            // Accessible names must also be distinct across the block.
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
        }
        QVERIFY(names.contains(u"受信のパスワード"_s));
    }
};

QTEST_MAIN(TestMailboxSettingsBlock)
#include "tst_mailboxsettingsblock.moc"
