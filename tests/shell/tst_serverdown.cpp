// The whole program on a server that goes away: every page's buttons pressed while the database server is
// stopped. Each box says first, in Japanese, what happened, and says nothing twice; a driver's or a
// library's text may follow only as a detail line.
#include "AddressBookStore.h"
#include "Application.h"
#include "Database.h"
#include "JapaneseFirst.h"
#include "JobRunner.h"
#include "MainWindow.h"
#include "MessageStore.h"
#include "PageFactory.h"
#include "PgServer.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SmtpTransport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A sentence said twice in one box ("…に接続できません。…に接続できません。").
QString repeatedSentence(const QString &text)
{
    // Splits the text into lines, then splits each line on 。 and trims the pieces. Returns the
    // first piece seen a second time, or an empty string when nothing repeats. For example,
    // "サーバーに接続できません。\nサーバーに接続できません。" returns "サーバーに接続できません".
    QStringList seen;
    for (const QString &line : text.split(u'\n')) {
        for (const QString &piece : line.split(u'。', Qt::SkipEmptyParts)) {
            const QString sentence = piece.trimmed();
            // Pieces under six characters are not compared, so a short fragment such as "失敗" may
            // appear twice without being counted as a repeat.
            if (sentence.size() < 6)
                continue;
            if (seen.contains(sentence))
                return sentence;
            seen << sentence;
        }
    }
    return {};
}

} // namespace

// m_pg starts a database server that serves the whole test. Each slot halts it before pressing
// buttons and resumes it afterwards, so the server must be running again when the next slot and
// cleanupTestCase begin.
class TestServerDown : public QObject
{
    Q_OBJECT

    PgServer m_pg;
    QTemporaryDir m_root;
    MemorySecretStore m_secrets;
    Settings m_settings{&m_secrets};
    ScriptedDialogs m_dialogs;
    Database m_data;
    SmtpTransport m_mail;
    JobRunner m_runner;
    AppContext m_context;
    std::unique_ptr<MainWindow> m_form;

private slots:
    void initTestCase()
    {
        prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
        QVERIFY(m_root.isValid());
        m_context.paths.userName = m_root.path() + u"/appdata"_s;
        m_context.paths.documents = m_root.path() + u"/documents"_s;
        m_context.paths.desktop = m_root.path() + u"/desktop"_s;
        m_context.paths.programDir = m_root.path() + u"/program/"_s;
        QDir().mkpath(m_context.paths.programDir);
        QDir().mkpath(m_context.paths.userFolder());
        // The runner is put in synchronous mode before the window is built, and the context hands
        // that runner to the pages.
        m_runner.setSynchronous(true);
        m_mail.clearFields();
        m_context.settings = &m_settings;
        m_context.dialogs = &m_dialogs;
        m_context.data = &m_data;
        m_context.mail = &m_mail;
        m_context.runner = &m_runner;
        m_settings.setIniFileName(m_context.paths.settingsFile());
        m_settings.writeString(u"FromN"_s, u"me@example.jp"_s);
        // An empty database name means no database was made for this test, and nothing below could
        // proceed.
        const DataServer server = m_pg.newDatabase();
        QVERIFY(!server.database.isEmpty());
        {
            // A contact and a message to send, and a sender, so that 送信 gets as far as the data.
            Database seed;
            // The seed data goes in through a connection of its own, and that connection is
            // destroyed with its scope before the window opens the server.
            QVERIFY(seed.openServer(server).ok);
            ContactRecord contact;
            contact.tcode = u"000001"_s;
            contact.com1 = u"株式会社アルファ"_s;
            contact.mail = u"a1@example.jp"_s;
            contact.group = u"01"_s;
            QVERIFY(AddressBookStore(seed).insertContact(contact).ok);
            QVERIFY(MessageStore(seed).insertContent({u"001"_s, u"ご案内"_s, u"01"_s, QString(), u"本文です。"_s}).ok);
        }
        // With mail server, port, password and sender written, 送信 can get past its own checks to
        // the point where it needs the data.
        m_settings.writeString(u"SMTP"_s, u"localhost"_s);
        m_settings.writeString(u"PORT"_s, u"1"_s);
        m_settings.writeString(u"PASS"_s, u"pw"_s);
        m_settings.writeString(u"REPLE"_s, u"山田 太郎"_s);
        m_settings.writeString(u"GR01"_s, u"得意先"_s);
        // The opener ignores its folder argument and opens the server captured by value.
        m_form = std::make_unique<MainWindow>(m_context, makePages(m_context), [this, server](const QString &) {
            const OpenResult opened = m_data.openServer(server);
            return opened.ok ? QString() : opened.message;
        });
        QVERIFY(m_form->openDataAtStart());
        QVERIFY(m_form->loadSettingsAtStart());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanupTestCase()
    {
        // The window is destroyed before the server stops.
        m_form.reset();
        m_pg.stop();
    }

    // 送信, twice, with the server stopped after the page was entered: the first press finds the
    // connection lost, the second one a connection that could not be opened again.
    void sendWithTheServerAway()
    {
        QTabWidget *main = m_form->mainPager();
        for (int i = 0; i < main->count(); ++i) {
            // Selects the tab whose text is メール送信. The QCOMPARE confirms such a tab existed.
            if (main->tabText(i) == u"メール送信"_s)
                main->setCurrentIndex(i);
        }
        QCOMPARE(main->tabText(main->currentIndex()), u"メール送信"_s);
        QWidget *page = main->currentWidget();
        auto *continuous = page->findChild<QRadioButton *>(u"MButton2"_s);
        QVERIFY(continuous);
        continuous->click();
        auto *content = page->findChild<QComboBox *>(u"ComboBox1"_s);
        QVERIFY(content);
        const int row = content->findText(u"ご案内"_s);
        QVERIFY(row >= 0);
        // The row is chosen through the popup and the Return key, as a user would choose it. A
        // plain setCurrentIndex on the combo does not emit activated.
        content->showPopup();
        content->view()->setCurrentIndex(content->view()->model()->index(row, content->modelColumn()));
        QTest::keyClick(content->view(), Qt::Key_Return);
        // The server is halted only after the page has been entered and the content chosen, so
        // those earlier loads succeeded.
        QVERIFY(m_pg.halt());
        // Marks where this slot's boxes begin in the shared m_dialogs.shown list.
        const qsizetype before = m_dialogs.shown.size();
        auto *send = page->findChild<QPushButton *>(u"Button5"_s);
        QVERIFY(send);
        send->click();
        QCoreApplication::processEvents();
        send->click();
        QCoreApplication::processEvents();
        // Resumed before any assertion, since a failing QVERIFY returns at once and would
        // otherwise leave the server halted.
        QVERIFY2(m_pg.resume(), qPrintable(m_pg.error()));
        QStringList faults;
        for (qsizetype k = before; k < m_dialogs.shown.size(); ++k) {
            const QString &text = m_dialogs.shown.at(k).text;
            if (!DataFailure::hasJapaneseFirstLine(text) || !repeatedSentence(text).isEmpty())
                faults << text;
        }
        // At least one box must have been shown, or there would be nothing to judge.
        QVERIFY(m_dialogs.shown.size() > before);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n----\n"_s)));
    }

    void everyBoxSaysFirstInJapaneseWhatHappened()
    {
        // The server stays halted for the whole sweep over every page.
        QVERIFY(m_pg.halt());
        // A window or menu a button opens is closed again: only the boxes of Dialogs are looked at.
        QTimer closer;
        // Every 50 ms the timer closes the active popup and rejects or closes the active modal
        // window. A modal that a click opens runs its own loop, and this lets click() return.
        connect(&closer, &QTimer::timeout, this, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        closer.start(50);

        QStringList faults;
        int pressed = 0;
        QTabWidget *main = m_form->mainPager();
        QTabWidget *sub = m_form->subPager();
        for (int i = 0; i < main->count(); ++i) {
            main->setCurrentIndex(i);
            const bool hasSubPages = main->widget(i)->isAncestorOf(sub);
            for (int j = 0; j < (hasSubPages ? sub->count() : 1); ++j) {
                if (hasSubPages)
                    sub->setCurrentIndex(j);
                QCoreApplication::processEvents();
                const QString page = main->tabText(i) + (hasSubPages ? u" / "_s + sub->tabText(j) : QString());
                // The page itself: the frame's buttons (閉じる ends the program) are not a page's actions.
                QWidget *pageWidget = hasSubPages ? sub->widget(j) : main->widget(i);
                // The page's buttons are collected once, before any of them is pressed.
                const QList<QPushButton *> buttons = pageWidget->findChildren<QPushButton *>();
                for (QPushButton *button : buttons) {
                    // A button pressed before may have moved to another page.
                    if (main->currentIndex() != i || (hasSubPages && sub->currentIndex() != j))
                        break;
                    // Hidden and disabled buttons cannot be pressed, and 閉じる is never pressed.
                    if (!button->isVisible() || !button->isEnabled() || button->text() == u"閉じる"_s)
                        continue;
                    const qsizetype before = m_dialogs.shown.size();
                    button->click();
                    ++pressed;
                    QCoreApplication::processEvents();
                    for (qsizetype k = before; k < m_dialogs.shown.size(); ++k) {
                        const ScriptedDialogs::Shown &shown = m_dialogs.shown.at(k);
                        // Input prompts and folder, open and save choosers ask a question rather
                        // than report what happened, so they are not judged. Neither are boxes
                        // with empty text.
                        if (shown.text.isEmpty() || shown.kind == u"input"_s || shown.kind == u"folder"_s ||
                            shown.kind == u"open"_s || shown.kind == u"save"_s)
                            continue;
                        const QString where = page + u" 「"_s + button->text() + u"」: "_s;
                        if (!DataFailure::hasJapaneseFirstLine(shown.text))
                            faults << where + u"no Japanese first: "_s + shown.text;
                        if (const QString twice = repeatedSentence(shown.text); !twice.isEmpty())
                            faults << where + u"said twice ("_s + twice + u"): "_s + shown.text;
                    }
                }
            }
        }
        closer.stop();
        QVERIFY2(m_pg.resume(), qPrintable(m_pg.error()));
        // Each fault message is reported once.
        faults.removeDuplicates();
        // More than 20 presses are required, so a sweep that reached almost no buttons cannot pass
        // unnoticed.
        QVERIFY2(pressed > 20, qPrintable(QString::number(pressed)));
        // Something failed for the server being away, and said so.
        QVERIFY(!m_dialogs.shown.isEmpty());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_MAIN(TestServerDown)
#include "tst_serverdown.moc"
