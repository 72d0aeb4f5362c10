#pragma once

// A page of the messages subsystem on a real database file in a temporary folder, with scripted
// dialogs and a settings file of its own.

#include "AppContext.h"
#include "Application.h"
#include "Database.h"
#include "PgServer.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestPaths.h"
#include <QRegularExpression>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

template <typename PageType> struct MessagesFixture
{
    MessagesFixture()
    {
        context.paths = temporaryPaths(dir.path());
        settings.setIniFileName(context.paths.settingsFile());
        settings.setErrorReporter([this](const QString &text) { dialogs.errorBox(text); });
        openTestData(data, context.paths.userFolder());
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.data = &data;
    }

    // The page, made on first use and shown so that clicks land where a user's would.
    PageType &page()
    {
        if (!m_page) {
            m_page = std::make_unique<PageType>(context);
            m_page->resize(900, 560);
            m_page->show();
        }
        return *m_page;
    }

    template <typename T> T *child(const QString &name)
    {
        T *found = page().template findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    QComboBox *combo(const QString &name) { return child<QComboBox>(name); }

    // A click on the list line that starts with prefix; false when there is none.
    bool clickLine(const QString &listName, const QString &prefix, Qt::MouseButton button = Qt::LeftButton)
    {
        auto *list = child<QAbstractItemView>(listName);
        QAbstractItemModel *model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data().toString().startsWith(prefix)) {
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), button, {}, list->visualRect(index).center());
                return true;
            }
        }
        return false;
    }

    QStringList lines(const QString &listName)
    {
        QStringList result;
        QAbstractItemModel *model = child<QAbstractItemView>(listName)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            result << model->index(row, 0).data().toString();
        return result;
    }

    static QStringList items(const QComboBox *box)
    {
        QStringList result;
        for (int i = 0; i < box->count(); ++i)
            result << box->itemText(i);
        return result;
    }

    // Chooses an item from a drop-down's list as a user does.
    void choose(const QString &comboName, const QString &prefix)
    {
        QComboBox *box = combo(comboName);
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemText(i).startsWith(prefix)) {
                box->setCurrentIndex(i);
                emit box->activated(i);
                return;
            }
        }
        qFatal("no item %s", qPrintable(prefix));
    }

    // Runs a statement on a second connection to the same file (or server database), as another program
    // would. On the server a refusing trigger "CREATE TRIGGER t BEFORE ev ON table BEGIN SELECT
    // RAISE(ABORT, 'text'); END" is spelled as the server's function and trigger.
    void runOnFile(QString sql)
    {
        const QString name = u"side-connection"_s;
        const bool onServer = data.engine() == Database::Engine::Postgres;
        static const QRegularExpression refusal(
            u"CREATE TRIGGER (\\w+) BEFORE (\\w+) ON (\\w+) BEGIN SELECT RAISE\\(ABORT, '([^']*)'\\); END"_s);
        if (const QRegularExpressionMatch m = refusal.match(sql); onServer && m.hasMatch())
            sql = u"CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%4'; END $$; "
                  "CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %1()"_s.arg(
                      m.captured(1), m.captured(2), m.captured(3), m.captured(4));
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(onServer ? u"QPSQL"_s : u"QSQLITE"_s, name);
            if (onServer) {
                const DataServer server = data.serverSettings();
                side.setHostName(server.host);
                side.setPort(server.port);
                side.setUserName(server.user);
                side.setDatabaseName(server.database);
            } else {
                side.setDatabaseName(data.databaseFile());
            }
            if (!side.open())
                qFatal("side connection: %s", qPrintable(side.lastError().text()));
            QSqlQuery query(side);
            if (!query.exec(sql))
                qFatal("side statement: %s", qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir dir;
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    Database data;
    AppContext context;

private:
    std::unique_ptr<PageType> m_page;
};
