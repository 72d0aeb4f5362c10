/*
 * Builds one AppContext over a temporary folder tree under root, wiring in settings, scripted
 * dialogs, a database and a job runner that the struct owns. The constructor points DATDR at the
 * default user folder, fills that folder's database with three contacts and opens it in WAL mode,
 * so every dialog test starts from the same state.
 */
#pragma once

#include "AppContext.h"
#include "DataDriveFixture.h"
#include "Database.h"
#include "JobRunner.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestPaths.h"

#include <QFile>

// One program run of the data-drive dialog's tests against a temporary home, with three contacts in
// the database of the default data folder, open.
struct DialogRun
{
    explicit DialogRun(const QString &root, bool storeAvailable = true) : secrets(storeAvailable)
    {
        using namespace Qt::StringLiterals;
        context.paths = temporaryPaths(root);
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.data = &data;
        context.runner = &runner;
        // Jobs finish inside the call that starts them, so a test can check their results as soon
        // as a click returns.
        runner.setSynchronous(true);
        settings.setIniFileName(context.paths.settingsFile());
        settings.setErrorReporter([this](const QString &text) { dialogs.errorBox(text); });
        settings.writeString(u"DATDR"_s, context.paths.userFolder());
        DataDriveFixture::fillDatabase(context.paths.userFolder(), 3);
        data.open(context.paths.userFolder(), Database::JournalMode::Wal);
    }

    QString settingsText() const
    {
        QFile file(context.paths.settingsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    Database data;
    JobRunner runner;
    AppContext context;
};
