/*
 * A panel that lists the entries of a folder named in a combo box owned by the main window, and
 * runs local file actions on them. It can select all or none, compress or copy the selection into
 * the work folder, and delete or rename entries chosen in a separate work-folder list. Every
 * user-triggered action goes through run, so it passes the dialogs guard. The combo box and the
 * frame connections are only wired once showEvent finds the MainWindow. Each action first emits
 * ftpSessionCloseRequested. Any action that may have changed the work folder ends with
 * workFolderChanged, so the work list is refilled.
 */
#include "LocalFilesPanel.h"

#include "Dialogs.h"
#include "JobRunner.h"
#include "LocalFileTools.h"
#include "MainWindow.h"
#include "Settings.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LocalFilesPanel::LocalFilesPanel(const AppContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(u"LocalFilesPanel"_s);
    auto *listLabel = new QLabel(u"フォルダの内容"_s);
    m_folderEntries = new QListWidget;
    m_folderEntries->setObjectName(u"ListBox8"_s);
    m_folderEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_folderEntries->setAccessibleName(u"フォルダの内容"_s);
    listLabel->setBuddy(m_folderEntries);

    m_selectAllBox = new QCheckBox(u"全てなし"_s);
    m_selectAllBox->setObjectName(u"CheckBox5"_s);
    m_compressButton = new QPushButton(u"圧縮する"_s);
    m_compressButton->setObjectName(u"AButton1"_s);
    m_copyButton = new QPushButton(u"Copyする"_s);
    m_copyButton->setObjectName(u"AdvGlowButton1"_s);
    m_deleteButton = new QPushButton(u"Local file 削除"_s);
    m_deleteButton->setObjectName(u"BitBtn3"_s);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_selectAllBox);
    buttons->addWidget(m_compressButton);
    buttons->addWidget(m_copyButton);
    buttons->addStretch();
    buttons->addWidget(m_deleteButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(listLabel);
    layout->addWidget(m_folderEntries);
    layout->addLayout(buttons);

    // clicked, not toggled: only the user's click selects all or none.
    connect(m_selectAllBox, &QCheckBox::clicked, this, [this](bool checked) { run([&] { selectAll(checked); }); });
    connect(m_compressButton, &QPushButton::clicked, this, [this] { run([this] { compress(); }); });
    connect(m_copyButton, &QPushButton::clicked, this, [this] { run([this] { copy(); }); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { run([this] { deleteSelected(); }); });
}

// With no dialogs object in the context, the action is dropped without running.
void LocalFilesPanel::run(const std::function<void()> &action)
{
    if (m_context.dialogs)
        m_context.dialogs->guard(action);
}

void LocalFilesPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This runs on every showing; attachFrame ignores a frame it already holds, so its connection
    // is made only once.
    if (auto *frame = qobject_cast<MainWindow *>(window()))
        attachFrame(*frame);
    // Entering the file page lists the chosen folder again.
    if (m_folderBox && !m_folderBox->currentText().isEmpty())
        run([this] { listChosenFolder(); });
}

void LocalFilesPanel::attachFrame(MainWindow &frame)
{
    if (m_frame == &frame)
        return;
    m_frame = &frame;
    attachFolderBox(frame.compressHistory());
    connect(&frame, &MainWindow::compressFolderRequested, this, [this] { run([this] { browseForFolder(); }); });
}

void LocalFilesPanel::attachFolderBox(QComboBox *box)
{
    // A null box, or the box already held, changes nothing; this keeps the event filters and
    // connections from being installed twice.
    if (!box || box == m_folderBox)
        return;
    m_folderBox = box;
    // The history is kept by recordHistory, not by the box's own insertion.
    m_folderBox->setInsertPolicy(QComboBox::NoInsert);
    // Both the box and its line edit are filtered, because focus can leave from either of them.
    m_folderBox->installEventFilter(this);
    if (QLineEdit *edit = m_folderBox->lineEdit()) {
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::returnPressed, this, [this] { run([this] { recordHistory(); }); });
    }
    connect(m_folderBox, &QComboBox::activated, this, [this] { run([this] { folderChosen(); }); });
}

void LocalFilesPanel::setWorkFolderList(QAbstractItemView *list)
{
    m_workList = list;
}

bool LocalFilesPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the box lists the folder it names; opening its own drop-down is not leaving.
    if (m_folderBox && (watched == m_folderBox || watched == m_folderBox->lineEdit()) &&
        event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // A focus-out is skipped while the box itself still reports focus, so moving between the
        // box and its editor lists nothing.
        if (reason != Qt::PopupFocusReason && !m_folderBox->hasFocus())
            run([this] { folderChosen(); });
    }
    return QWidget::eventFilter(watched, event);
}

QString LocalFilesPanel::chosenFolder() const
{
    // Surrounding blanks typed in the box are dropped before the text is used as a path.
    return m_folderBox ? m_folderBox->currentText().trimmed() : QString();
}

void LocalFilesPanel::browseForFolder()
{
    emit ftpSessionCloseRequested();
    if (!m_folderBox)
        return;
    const QString folder = m_context.dialogs->chooseFolder(u"フォルダの指定"_s, chosenFolder());
    // An empty answer is reported, and the box, the setting and the history are left as they were.
    if (folder.isEmpty()) {
        m_context.dialogs->inform(u"利用できません！！"_s);
        return;
    }
    // The box shows native separators, and the same text is stored under the setting "PackForda".
    const QString text = QDir::toNativeSeparators(folder);
    m_folderBox->setEditText(text);
    if (m_context.settings)
        m_context.settings->writeString(u"PackForda"_s, text);
    m_folderBox->setFocus();
    recordHistory();
}

void LocalFilesPanel::recordHistory()
{
    if (!m_folderBox)
        return;
    const QString text = m_folderBox->currentText();
    // The search runs before the insert: for items [A, B, C] and text C, older is 2; inserting
    // gives [C, A, B, C]; removing index older + 1 = 3 leaves [C, A, B].
    const int older = m_folderBox->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    m_folderBox->insertItem(0, text);
    if (older >= 0) {
        m_folderBox->removeItem(older + 1);
        m_folderBox->setCurrentIndex(0);
    }
    // The edit text is set again because the inserts and removals can change what the box shows.
    m_folderBox->setEditText(text);
}

void LocalFilesPanel::folderChosen()
{
    emit ftpSessionCloseRequested();
    // The box is on the master page; choosing from it brings the "Up/Down" sub-page forward.
    if (m_frame) {
        QTabWidget *pager = m_frame->subPager();
        // Every tab titled "Up/Down" is checked, and the page is switched only when it is not
        // already current.
        for (int i = 0; i < pager->count(); ++i) {
            if (pager->tabText(i) == u"Up/Down" && pager->currentIndex() != i)
                pager->setCurrentIndex(i);
        }
    }
    listChosenFolder();
}

void LocalFilesPanel::listChosenFolder()
{
    m_folderEntries->clear();
    // The list is cleared first, so a missing folder leaves it empty.
    m_folderEntries->addItems(LocalFileTools::folderEntries(chosenFolder()));
}

void LocalFilesPanel::selectAll(bool all)
{
    // The label follows the state: "全てあり" after select all, "全てなし" after select none.
    m_selectAllBox->setText(all ? u"全てあり"_s : u"全てなし"_s);
    if (all)
        m_folderEntries->selectAll();
    else
        m_folderEntries->clearSelection();
}

QStringList LocalFilesPanel::selectedChosenNames() const
{
    QStringList names;
    for (int row = 0; row < m_folderEntries->count(); ++row) {
        if (m_folderEntries->item(row)->isSelected())
            names.append(m_folderEntries->item(row)->text());
    }
    return names;
}

QStringList LocalFilesPanel::selectedWorkNames() const
{
    QStringList names;
    if (!m_workList || !m_workList->selectionModel())
        return names;
    QModelIndexList rows = m_workList->selectionModel()->selectedIndexes();
    // selectedIndexes has no set order, so sorting by row makes the names run from the top of the
    // list down.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : std::as_const(rows))
        names.append(index.data(Qt::DisplayRole).toString());
    return names;
}

namespace {

JobResult runLong(const AppContext &context, Job &job, const QString &title)
{
    if (context.runner)
        return context.runner->run(job, title);
    // Without a runner, the job is run through runJobHere.
    return runJobHere(job);
}

} // namespace

void LocalFilesPanel::compress()
{
    emit ftpSessionCloseRequested();
    const QString workFolder = m_context.paths.workFolder();
    // The work folder is created if needed, before the shortcut and the job use it; the shortcut's
    // result is not checked.
    QDir().mkpath(workFolder);
    LocalFileTools::writeWorkFolderShortcut(workFolder, m_context.paths.desktop);
    // With an empty chosen folder, no job runs; the list is still refilled and the plain success
    // message follows.
    if (!chosenFolder().isEmpty()) {
        LocalFileTools::CompressJob job(chosenFolder(), selectedChosenNames(), workFolder);
        const JobResult result = runLong(m_context, job, u"圧縮中"_s);
        if (!result.ok()) {
            emit workFolderChanged();
            QString text = result.message;
            // After a cancel, only the job's message is shown, as information; after any other
            // failure, the skipped entries are appended and the dialog is an error.
            if (!result.wasCancelled() && !job.skipped().isEmpty())
                text += u"\n次の項目は入れていません:\n"_s + job.skipped().join(u'\n');
            m_context.dialogs->MessageDlg(text,
                                          result.wasCancelled() ? Dialogs::Type::Information : Dialogs::Type::Error);
            return;
        }
        emit workFolderChanged();
        // Selected subfolders (and entries gone meanwhile) are not packed: say which.
        if (!job.skipped().isEmpty()) {
            m_context.dialogs->inform(u"圧縮しました。\n次の項目は入れていません:\n"_s + job.skipped().join(u'\n'));
            return;
        }
    } else {
        emit workFolderChanged();
    }
    m_context.dialogs->inform(u"圧縮しました。"_s);
}

void LocalFilesPanel::copy()
{
    emit ftpSessionCloseRequested();
    const QString workFolder = m_context.paths.workFolder();
    QDir().mkpath(workFolder);
    // Declining the confirmation stops here, after the work folder has already been created but
    // before the shortcut is written.
    if (!m_context.dialogs->confirm(u"選択されたファイルをコピーします。宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    LocalFileTools::writeWorkFolderShortcut(workFolder, m_context.paths.desktop);
    LocalFileTools::CopyJob job(chosenFolder(), selectedChosenNames(), workFolder);
    const JobResult result = runLong(m_context, job, u"コピー中"_s);
    // Files copied before a failure stay, so the list is refilled either way.
    emit workFolderChanged();
    m_context.dialogs->inform(result.message);
}

void LocalFilesPanel::deleteSelected()
{
    emit ftpSessionCloseRequested();
    const QStringList names = selectedWorkNames();
    // With nothing selected in the work list, nothing happens beyond the FTP close request.
    if (names.isEmpty())
        return;
    // deleteFiles returns the names that stayed, and deleteMessage turns them into the single
    // message shown.
    const QStringList notDeleted = LocalFileTools::deleteFiles(m_context.paths.workFolder(), names);
    emit workFolderChanged();
    m_context.dialogs->inform(LocalFileTools::deleteMessage(notDeleted));
}

void LocalFilesPanel::renameSelectedWorkFile()
{
    const QStringList names = selectedWorkNames();
    // Only the first name is renamed; because selectedWorkNames sorts by row, that is the topmost
    // selected entry.
    if (!names.isEmpty())
        run([&] { renameWorkFile(names.first()); });
}

void LocalFilesPanel::renameWorkFile(const QString &name)
{
    if (name.isEmpty())
        return;
    const LocalFileTools::RenameParts parts = LocalFileTools::splitForRename(name);
    // The prompt is prefilled with the part of the name before its first ".", trimmed; the rest is
    // kept by renameEntry.
    const std::optional<QString> answer =
        m_context.dialogs->askText(u"納品日"_s, u"新しいファイル名を入力して下さい。"_s, parts.base.trimmed());
    // Cancel is the user's choice, not a failure: nothing to say.
    if (!answer)
        return;
    const LocalFileTools::RenameResult result = LocalFileTools::renameEntry(m_context.paths.workFolder(), name, *answer);
    // The list is refilled only on success, but the result message is shown either way.
    if (result.ok)
        emit workFolderChanged();
    m_context.dialogs->inform(result.message);
}
