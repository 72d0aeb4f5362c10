/*
 * Builds the contacts page's print and import controls and runs both actions through the dialogs'
 * guard, and only when the context has data and dialogs. Printing writes the address list sheet
 * into the user folder, in group or code order, and opens it through m_openFile. Importing starts
 * from a source: either the sibling product's database or a chosen file. A file is read on the job
 * runner, then ContactImportRun settles the columns through the chooser, the user confirms, the
 * rows are written and contactsImported runs when any row was written. refreshImportButton decides
 * whether "読み" drops down a menu or reads a file straight away, so it must run whenever the
 * sibling database may have appeared or gone.
 */
#include "AddressBookFilesWidget.h"
#include "GroupNames.h"

#include "ActionError.h"
#include "AddressListSheet.h"
#include "Database.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "ImportColumnsDialog.h"
#include "ImportFileReader.h"
#include "JobRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QPushButton>

using namespace Qt::StringLiterals;

AddressBookFilesWidget::AddressBookFilesWidget(const AppContext &context, std::function<int()> startValue,
                                               std::function<void()> contactsImported, QWidget *parent)
    : QWidget(parent), m_context(context), m_startValue(std::move(startValue)),
      m_contactsImported(std::move(contactsImported))
{
    // The object names given here are the ones tests and callers look up with findChild, so
    // renaming them breaks those lookups.
    auto makeCheck = [](const QString &name, const QString &text) {
        auto *box = new QCheckBox(text);
        box->setObjectName(name);
        return box;
    };
    m_printByCodeCheck = makeCheck(u"CheckBox1"_s, u"ｸﾞﾙｰﾌﾟ別"_s);
    m_importAddCheck = makeCheck(u"CheckBox7"_s, u"New"_s);
    m_importMailOnlyCheck = makeCheck(u"CheckBox8"_s, u"全て"_s);
    m_importButton = new QPushButton(u"読み"_s);
    m_importButton->setObjectName(u"AdvGlassButton10"_s);
    m_importButton->setToolTip(u"ザンテックⅤの顧客、または CSV ファイルを読込みます"_s);
    m_importMenu = new QMenu(m_importButton);
    // Both actions belong to the menu, which is parented to the button, so they live exactly as
    // long as the button.
    QAction *fromSibling = m_importMenu->addAction(u"ザンテックⅤから"_s, this, [this] { importFromSibling(); });
    fromSibling->setObjectName(u"ImportFromSibling"_s);
    QAction *fromCsv = m_importMenu->addAction(u"CSV ファイルから…"_s, this, [this] { importFromCsv({}); });
    fromCsv->setObjectName(u"ImportFromCsv"_s);
    m_printButton = new QPushButton(u"印刷"_s);
    m_printButton->setObjectName(u"PrintListButton"_s);
    m_printButton->setToolTip(u"メール一覧を表計算ソフトで開きます"_s);
    // The default opener hands the file to the desktop; tests swap it through setFileOpener.
    m_openFile = [](const QString &file) { return Desktop::open(file); };

    // "印刷" above its order box, "読み" above its two choices.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_printButton, 0, 0);
    grid->addWidget(m_printByCodeCheck, 1, 0);
    // The import button spans columns 1 and 2 so it sits above both of its check boxes; the
    // stretch on column 3 keeps the whole grid packed to the left.
    grid->addWidget(m_importButton, 0, 1, 1, 2);
    grid->addWidget(m_importAddCheck, 1, 1);
    grid->addWidget(m_importMailOnlyCheck, 1, 2);
    grid->setColumnStretch(3, 1);

    connect(m_printByCodeCheck, &QCheckBox::toggled, this, [this] { setPrintOrderCaption(); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { printAddressList(); });
    // With a menu attached, pressing the button opens the menu and this handler does nothing;
    // without one, a press goes straight to choosing a file.
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (!m_importButton->menu())
            importFromCsv({});
    });
    // The caption always shows the current choice: "ADD" or "New", and "Mail" or "全て".
    connect(m_importAddCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_importAddCheck->setText(on ? u"ADD"_s : u"New"_s); });
    connect(m_importMailOnlyCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_importMailOnlyCheck->setText(on ? u"Mail"_s : u"全て"_s); });
}

void AddressBookFilesWidget::run(const std::function<void()> &action)
{
    // Without a database or dialogs the action is dropped silently; otherwise the dialogs' guard
    // runs it at once, before run returns.
    if (m_context.data && m_context.dialogs)
        m_context.dialogs->guard(action);
}

bool AddressBookFilesWidget::printsByCode() const
{
    return m_printByCodeCheck->isChecked();
}

void AddressBookFilesWidget::setPrintsByCode(bool byCode)
{
    m_printByCodeCheck->setChecked(byCode);
    // setChecked emits toggled only when the state changes, so the caption is set here as well,
    // for the case where the box already had that state.
    setPrintOrderCaption();
}

void AddressBookFilesWidget::setPrintOrderCaption()
{
    m_printByCodeCheck->setText(m_printByCodeCheck->isChecked() ? u"コード別"_s : u"ｸﾞﾙｰﾌﾟ別"_s);
}

void AddressBookFilesWidget::refreshImportButton()
{
    // The menu is attached only while the sibling database file exists; otherwise the button has
    // no menu at all.
    m_importButton->setMenu(QFileInfo::exists(m_context.paths.siblingDatabase()) ? m_importMenu : nullptr);
}

void AddressBookFilesWidget::importFromSibling()
{
    runImport({true, m_context.paths.siblingDatabase()});
}

void AddressBookFilesWidget::importFromCsv(const QString &fileName)
{
    QString file = fileName;
    // An empty name means the user is asked for the file; a cancelled dialog leaves the name
    // empty, and the import ends before anything runs.
    if (file.isEmpty() && m_context.dialogs)
        file = m_context.dialogs->chooseOpenFile(
            u"読込む CSV・Excel・vCard ファイル"_s, m_context.paths.documents,
            u"住所録のファイル (*.csv *.CSV *.txt *.TXT *.tsv *.xlsx *.XLSX *.xls *.XLS *.vcf *.VCF);;"
            "CSV・テキスト (*.csv *.CSV *.txt *.TXT *.tsv);;Excel ブック (*.xlsx *.XLSX *.xls *.XLS);;"
            "vCard (*.vcf *.VCF);;すべてのファイル (*)"_s);
    if (file.isEmpty())
        return;
    runImport({false, file});
}

bool AddressBookFilesWidget::chooseColumns(const QString &fileName, ImportColumns &columns,
                                           const QList<QStringList> &firstRows)
{
    // A chooser set by a test takes the place of the dialog entirely.
    if (m_chooseColumns)
        return m_chooseColumns(fileName, columns, firstRows);
    // The columns are copied back only when the dialog is accepted; on cancel the caller's columns
    // stay as they were and false is returned.
    ImportColumnsDialog dialog(fileName, columns, firstRows, window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    columns = dialog.columns();
    return true;
}

void AddressBookFilesWidget::runImport(const ContactImportRun::Source &source)
{
    // The lambda captures by reference, which holds because run executes it before returning.
    run([&] {
        Dialogs &dialogs = *m_context.dialogs;
        ContactImport::Options options;
        options.addNumbering = m_importAddCheck->isChecked();
        options.mailOnly = m_importMailOnlyCheck->isChecked();
        options.startValue = m_startValue();
        if (m_context.settings) {
            options.groupNames = GroupNames::readGroups(*m_context.settings);
            options.teamNames = GroupNames::readTeams(*m_context.settings);
        }
        // "ADD" numbers from the value after 初期値, so a start of 0 is refused before any file is
        // opened or read.
        if (options.addNumbering && options.startValue == 0) {
            dialogs.inform(
                u"インポート出来ません！！\n「ADD」は初期値の次から番号を付けます。初期値を 1 以上にしてから読み直してください。"_s);
            return;
        }
        ContactImportRun import(*m_context.data, source, options);
        // A sibling source skips both the file read and the first-row question; only a file goes
        // through them.
        if (!source.sibling) {
            std::optional<ImportFileReader::Result> read = readFile(source.file);
            if (!read)
                return;
            import.setFileRead(std::move(*read));
            import.setFirstRowQuestion([this](const QString &fileName, const QStringList &firstRow) {
                return askFirstRowAsData(fileName, firstRow);
        });
        }
        // The columns are settled before anything is asked or written.
        const ContactImportRun::Prepared prepared =
            import.prepare(m_context.paths.settingsFile(), [this](const QString &fileName, ImportColumns &columns,
                                                                  const QList<QStringList> &firstRows) {
                return chooseColumns(fileName, columns, firstRows);
            });
        // The three outcomes of prepare are checked before question() is built, so a cancelled or
        // empty import asks nothing.
        if (prepared == ContactImportRun::Prepared::Cancelled)
            return;
        if (prepared == ContactImportRun::Prepared::NothingToRead) {
            dialogs.MessageDlg(import.noColumnsText(), Dialogs::Type::Warning);
            return;
        }
        if (prepared == ContactImportRun::Prepared::NothingFound) {
            dialogs.MessageDlg(import.nothingFoundText(), Dialogs::Type::Warning);
            return;
        }
        // nothingFound is checked a second time only after question() has been built; an empty
        // question means the write goes ahead without asking.
        const QString question = import.question();
        if (import.nothingFound()) {
            dialogs.MessageDlg(import.nothingFoundText(), Dialogs::Type::Warning);
            return;
        }
        if (!question.isEmpty() && !dialogs.confirm(question, Dialogs::Default::Safe))
            return;

        // The wait cursor is restored before the failure check, so throwing never leaves the
        // cursor stuck.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const DataResult written = import.write();
        QApplication::restoreOverrideCursor();
        // The message tells the user the contacts are unchanged, which rests on the write keeping
        // the book as it was when it fails.
        if (!written.ok)
            throw ActionError(written.message + u"\n連絡先は読込む前のままです。"_s);
        // The callback runs only when at least one row was written, still inside the same guarded
        // action.
        if (written.rows > 0)
            m_contactsImported();
        const ContactImport::Result result = import.result(written);
        // A result flagged as a warning is shown as a warning box; any other result gets a plain
        // notice.
        if (result.warning)
            dialogs.MessageDlg(result.text, Dialogs::Type::Warning);
        else
            dialogs.notice(result.text);
    });
}

std::optional<ImportFileReader::Result> AddressBookFilesWidget::readFile(const QString &file)
{
    Dialogs &dialogs = *m_context.dialogs;
    int sheet = 0;
    // A single sheet, or a file that is not a workbook, reads sheet 0 without asking.
    const QStringList sheets = ImportFileReader::sheetNames(file);
    if (sheets.size() > 1) {
        const std::optional<QString> chosen =
            dialogs.chooseItem(u"読込むシート"_s,
                               u"「%1」にはシートが %2 枚あります。連絡先の表があるシートを選んでください。"_s
                                   .arg(QFileInfo(file).fileName())
                                   .arg(sheets.size()),
                               sheets, 0);
        if (!chosen)
            return std::nullopt;
        // A chosen text that is not in the list gives -1 from indexOf, which is clamped to sheet
        // 0.
        sheet = std::max<int>(0, int(sheets.indexOf(*chosen)));
    }
    // Read off the window's thread: a long or odd file keeps the window painted and can be stopped.
    ImportFileJob job(file, sheet);
    // Without a runner the job runs on this thread, and the window is not repainted until it
    // finishes.
    const JobResult result = m_context.runner ? m_context.runner->run(job, u"ファイルの読込み"_s) : runJobHere(job);
    // A runner already busy with another job is reported as an error, not as a cancel.
    if (result.status == JobResult::Status::Busy)
        throw ActionError(JobRunner::busyMessage());
    if (result.wasCancelled()) {
        dialogs.inform(u"ファイルの読込みを中止しました。連絡先は変わっていません。"_s);
        return std::nullopt;
    }
    if (!result.ok())
        throw ActionError(result.message);
    // The reader's result is moved out of the job, which goes away when this function returns.
    return std::move(job.result());
}

std::optional<bool> AddressBookFilesWidget::askFirstRowAsData(const QString &fileName, const QStringList &firstRow)
{
    // Empty cells are dropped, the rest are joined with "、" and cut to 80 characters. For example
    // ["A", "", "B"] is shown as "A、B".
    QStringList shown = firstRow;
    shown.removeAll(QString());
    const QString cells = shown.join(u"、"_s);
    const Dialogs::Answer answer = m_context.dialogs->askYesNoCancel(
        u"「%1」の1行目（%2）には、コード・会社名・メールなどの見出しがありません。\n"
        "「はい」：1行目もデータとして読む（列は 列1、列2… となり、次の画面で読込み先を選びます）\n"
        "「いいえ」：1行目を見出しとして読む\n"
        "「キャンセル」：読込みをやめる"_s.arg(fileName, cells.left(80)));
    // The three answers map to nullopt for cancel, true to read row 1 as data, and false to read
    // it as headings.
    if (answer == Dialogs::Answer::Cancel)
        return std::nullopt;
    return answer == Dialogs::Answer::Yes;
}

void AddressBookFilesWidget::printAddressList()
{
    run([&] {
        // The list always goes to the same file name in the user folder, so each print replaces
        // the one before.
        const QString path = m_context.paths.userFolder() + u'/' + AddressListSheet::fileName();
        // While the file is open in the office suite it is not rewritten; the user is told and
        // nothing else happens.
        if (Desktop::isOpenInOfficeSuite(path)) {
            m_context.dialogs->inform(AddressListSheet::busyMessage(path));
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const AddressListSheet::Result result =
            AddressListSheet::write(path, *m_context.data, !m_printByCodeCheck->isChecked());
        QApplication::restoreOverrideCursor();
        if (!result.ok)
            throw ActionError(result.message);
        // A book with no company names still opens the sheet, holding headings only.
        if (result.rows == 0)
            m_context.dialogs->notice(u"会社名のある連絡先がありません。見出しだけの一覧を開きます。"_s);
        // The failure to open comes after the file was written, so the message points the user to
        // the saved file.
        if (!m_openFile(path))
            throw ActionError(u"メール一覧「%1」を開くアプリケーションを起動できません！\n"
                              "一覧はこのファイルに保存されています。表計算ソフト（LibreOffice Calc など）を入れてから"
                              "もう一度「印刷」を押すか、ファイルマネージャーからこのファイルを開いてください。"_s.arg(
                                  QDir::toNativeSeparators(path)));
    });
}
