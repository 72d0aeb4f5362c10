/*
 * Builds one SendPage per test against a database in a QTemporaryDir, with ScriptedDialogs, a
 * synchronous JobRunner and an SmtpTransport pointed at the SmtpPeer certificate. The constructor
 * fills the shared AppContext and writes the sender's settings. startPeer() adds PORT to those
 * settings, and the test calls it before page() loads them. page() builds the page lazily on first
 * use, so tests can add contacts, contents and signatures first. The remaining helpers drive
 * controls by object name and read back what the peer received.
 */
#pragma once

// A send page on a real database file in a temporary folder, with scripted dialogs, the runner
// and the real transport pointed at the SMTP peer on loopback.

#include "AddressBookStore.h"
#include "AppContext.h"
#include "Clock.h"
#include "ContactListModel.h"
#include "Database.h"
#include "JobRunner.h"
#include "MessageStore.h"
#include "PgServer.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "SendPage.h"
#include "Settings.h"
#include "SmtpPeer.h"
#include "SmtpTransport.h"
#include "TestPaths.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// A message the peer received: its Subject as decoded, and its first text part with LF line ends and no
// trailing line breaks.
inline QString subjectOf(const QJsonObject &message)
{
    // Headers are an array of [name, value] pairs. The name must equal "Subject" exactly, case
    // included, and the first match wins; with no match the result is empty.
    for (const QJsonValue &pair : message.value(u"headers"_s).toArray()) {
        if (pair.toArray().at(0).toString() == u"Subject"_s)
            return pair.toArray().at(1).toString();
    }
    return {};
}

inline QString bodyOf(const QJsonObject &message)
{
    // Only part 0 is read; a missing part or text field yields an empty string through QJson's
    // default values.
    QString text = message.value(u"parts"_s).toArray().at(0).toObject().value(u"text"_s).toString();
    // E.g. "本文\r\n\r\n" becomes "本文": each CRLF becomes LF, then every trailing LF is chopped.
    text.replace(u"\r\n"_s, u"\n"_s);
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The same value goes to the peer's --password and to the PASS setting, so the peer's expected
// login and the app's stored password agree.
inline const QString peerPassword = u"pw-テスト-42"_s;

struct SendFixture
{
    SendFixture()
    {
        // Paths come first because the work folder, the settings file and the user folder for
        // openTestData all lie under the temporary directory.
        context.paths = temporaryPaths(dir.path());
        QDir().mkpath(context.paths.workFolder());
        settings.setIniFileName(context.paths.settingsFile());
        // Settings errors are routed to the scripted dialogs as error boxes, so tests find them in
        // dialogs.shown.
        settings.setErrorReporter([this](const QString &text) { dialogs.errorBox(text); });
        openTestData(data, context.paths.userFolder());
        mail.clearFields();
        mail.caCertificatesFile = SmtpPeer::certificateFile();
        mail.ehloName = u"tester.example"_s;
        // Synchronous running lets a click that starts a send finish before the test's next line
        // checks the peer.
        runner.setSynchronous(true);
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.data = &data;
        context.mail = &mail;
        context.runner = &runner;
        settings.writeString(u"SMTP"_s, u"localhost"_s);
        settings.writeString(u"FromN"_s, u"taro@example.jp"_s);
        settings.writeString(u"PASS"_s, peerPassword);
        settings.writeString(u"REPLE"_s, u"山田 太郎"_s);
        settings.writeString(u"GR01"_s, u"得意先"_s);
        settings.writeString(u"GR03"_s, u"仕入先"_s);
        settings.writeString(u"Tm02"_s, u"営業"_s);
    }

    // Tests may turn on Clock's fake waits; switching them off here keeps that static switch from
    // carrying into the next test.
    ~SendFixture() { Clock::setFakeWaits(false); }

    // The peer with STARTTLS and AUTH for the sender's login, and extra arguments.
    bool startPeer(const QStringList &extra = {})
    {
        // STARTTLS and the login matching the FromN and PASS settings come first, with extra
        // arguments appended. PORT is written only after the peer has reported its port.
        if (!peer.start(QStringList{u"--tls"_s, u"starttls"_s, u"--user"_s, u"taro@example.jp"_s, u"--password"_s,
                                    peerPassword} +
                        extra))
            return false;
        settings.writeString(u"PORT"_s, QString::number(peer.port()));
        return true;
    }

    SendPage &page()
    {
        // Created on the first call and kept, so later calls return the same page. The signature
        // lambda reads the member signatures each time it is called, so tests may change them
        // afterwards too.
        if (!m_page) {
            m_page = std::make_unique<SendPage>(context);
            m_page->setSignatureSource([this] { return signatures; });
            m_page->refreshGroupLists();
            m_page->loadSettings(settings);
            m_page->enter();
            m_page->show();
        }
        return *m_page;
    }

    template <typename T> T *child(const QString &name)
    {
        T *found = page().findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    // A radio button or check box is clicked on its indicator, any other control in its middle.
    void click(const QString &name)
    {
        QWidget *widget = child<QWidget>(name);
        if (qobject_cast<QRadioButton *>(widget) || qobject_cast<QCheckBox *>(widget))
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
        else
            QTest::mouseClick(widget, Qt::LeftButton);
    }

    void addContact(const QString &code, const QString &com1, const QString &tan1, const QString &mail,
                    const QString &group = u"01"_s, int team = 0)
    {
        ContactRecord record;
        record.tcode = code;
        record.com1 = com1;
        record.tan1 = tan1;
        record.mail = mail;
        record.group = group;
        // team is 1-based and 0 means none: team 3 sets teams[2].
        if (team > 0)
            record.teams[size_t(team - 1)] = true;
        if (!AddressBookStore(data).insertContact(record).ok)
            qFatal("insert failed");
    }

    void addContent(const QString &code, const QString &title, const QString &body, const QString &group,
                    const QString &team = {})
    {
        if (!MessageStore(data).insertContent({code, title, group, team, body}).ok)
            qFatal("content insert failed");
    }

    // Picks a line of a drop-down the way the keyboard does: open, move to it, Enter.
    void pick(const QString &name, const QString &text)
    {
        auto *box = child<QComboBox>(name);
        const int row = box->findText(text);
        // A missing item ends the whole test run with qFatal rather than failing a single check.
        if (row < 0)
            qFatal("no item %s", qPrintable(text));
        box->showPopup();
        QAbstractItemView *view = box->view();
        // The index uses the combo's model column, so boxes that show a column other than 0 are
        // handled too.
        view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
        QTest::keyClick(view, Qt::Key_Return);
    }

    void clickLine(int row)
    {
        auto *list = child<QListView>(u"ListBox3"_s);
        // Clicks the centre of the row's rectangle inside the viewport, which is the widget that
        // receives the list view's mouse events.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QStringList listCodes()
    {
        QStringList codes;
        for (int row = 0; row < page().recipientList()->rowCount(); ++row)
            codes << page().recipientList()->codeAt(row);
        return codes;
    }

    // Addresses of the received messages, one entry per message.
    QStringList receivedBy()
    {
        QStringList to;
        // Only the first RCPT TO address of each message is taken.
        for (const QJsonObject &message : peer.messages())
            to << message.value(u"rcpt_tos"_s).toArray().at(0).toString();
        return to;
    }

    // Declaration order matters. dir is built first and destroyed last, secrets precedes the
    // settings that are given its address, and m_page is destroyed first, before the objects its
    // context points to.
    QTemporaryDir dir;
    Database data;
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    SmtpTransport mail;
    JobRunner runner;
    AppContext context;
    SmtpPeer peer;
    SendPage::Signatures signatures;
    std::unique_ptr<SendPage> m_page;
};
