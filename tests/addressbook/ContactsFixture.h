/*
 * Gives each test its own temporary folder holding the settings file and a test database, all
 * wired into an AppContext before any page exists. The page is made lazily by page(), so a test
 * can first add contacts or write settings and have the page load them at its first showing.
 * Controls are found by object name through child, which stops the whole run when a name is
 * missing. The key helpers drive widgets through key events, so a test passes through the same
 * event handling a user's typing would.
 */
#pragma once

// A contacts page on a real database file in a temporary folder, with scripted dialogs.

#include "AddressBookStore.h"
#include "AppContext.h"
#include "Application.h"
#include "ContactListModel.h"
#include "ContactsPage.h"
#include "Database.h"
#include "PgServer.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestPaths.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

struct ContactsFixture
{
    ContactsFixture()
    {
        // The paths come first because the settings file and the database folder both lie under
        // the fresh temporary folder, so no state carries over between tests.
        context.paths = temporaryPaths(dir.path());
        settings.setIniFileName(context.paths.settingsFile());
        // Settings errors reach the scripted dialogs, where a test sees them among the shown
        // messages instead of a real box blocking the run.
        settings.setErrorReporter([this](const QString &text) { dialogs.errorBox(text); });
        openTestData(data, context.paths.userFolder());
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.data = &data;
    }

    // The page alone, loaded and entered as at the first showing.
    ContactsPage &page()
    {
        // Made once per fixture; later calls return the same page, so its selection and dialogs
        // persist across steps of one test.
        if (!m_page) {
            m_page = std::make_unique<ContactsPage>(context);
            // The tester watches the contact-list model from its creation and turns any breach of
            // the model rules into a test failure.
            tester = std::make_unique<QAbstractItemModelTester>(m_page->contactList(),
                                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
            // Settings, then group lists, then enter: the order of a first showing, so the group
            // lists can use the names the settings hold.
            m_page->loadSettings(settings);
            m_page->refreshGroupLists();
            m_page->enter();
            // Shown, so that clicks land where a user's would.
            m_page->show();
        }
        return *m_page;
    }

    void showActive()
    {
        page().show();
        page().activateWindow();
        // Without an active window, keyboard input and focus checks in tests would not reach the
        // page; qFatal ends the run instead of letting later steps fail obscurely.
        QApplication::setActiveWindow(&page());
        if (!QTest::qWaitForWindowActive(&page()))
            qFatal("page window not active");
    }

    template <typename T> T *child(const QString &name)
    {
        T *found = page().findChild<T *>(name);
        // qFatal aborts the process, so a renamed control shows as one clear message naming it.
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    void click(const QString &name) { QTest::mouseClick(child<QWidget>(name), Qt::LeftButton); }

    void addContact(const QString &code, const QString &com1 = {}, const QString &tan1 = {}, const QString &group = {},
                    const QString &yomi = {})
    {
        ContactRecord record;
        record.tcode = code;
        record.com1 = com1;
        record.tan1 = tan1;
        record.group = group;
        record.yomi = yomi;
        addContact(record);
    }
    void addContact(const ContactRecord &record)
    {
        // Inserts straight into the database through the store, not through the page's controls,
        // so tests can set up data a user could not enter directly.
        const DataResult result = AddressBookStore(data).insertContact(record);
        if (!result.ok)
            qFatal("insert failed: %s", qPrintable(result.message));
    }

    QStringList listCodes()
    {
        QStringList codes;
        // Reads the codes in the model's row order, which is the order the list shows.
        for (int row = 0; row < page().contactList()->rowCount(); ++row)
            codes << page().contactList()->codeAt(row);
        return codes;
    }

    QStringList dropDownItems(const QString &name)
    {
        auto *box = child<QComboBox>(name);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }

    QTemporaryDir dir;
    Database data;
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    AppContext context;
    // Declared after the database, settings and dialogs it points at, so it is destroyed before
    // them.
    std::unique_ptr<ContactsPage> m_page;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Types text key by key, as a keyboard whose keys give these characters would.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // Key_unknown with the character as text makes the widget insert the character without
        // needing a key code for it, which works for Japanese and full-width characters too.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Picks a line of a drop-down the way the keyboard does: open, move to it, Enter.
inline void pickFromDropDown(QComboBox *box, int row)
{
    // Opening the popup and confirming with Return makes the box take the row as a user's choice,
    // not a silent setCurrentIndex on the box.
    box->showPopup();
    QAbstractItemView *view = box->view();
    view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
    QTest::keyClick(view, Qt::Key_Return);
}
