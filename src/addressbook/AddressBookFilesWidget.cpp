#include "AddressBookFilesWidget.h"
#include "GroupNames.h"

#include "ActionError.h"
#include "AddressListSheet.h"
#include "Database.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "ImportColumnsDialog.h"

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
    QAction *fromSibling = m_importMenu->addAction(u"ザンテックⅤから"_s, this, [this] { importFromSibling(); });
    fromSibling->setObjectName(u"ImportFromSibling"_s);
    QAction *fromCsv = m_importMenu->addAction(u"CSV ファイルから…"_s, this, [this] { importFromCsv({}); });
    fromCsv->setObjectName(u"ImportFromCsv"_s);
    m_printButton = new QPushButton(u"印刷"_s);
    m_printButton->setObjectName(u"PrintListButton"_s);
    m_printButton->setToolTip(u"メール一覧を表計算ソフトで開きます"_s);
    m_openFile = [](const QString &file) { return Desktop::open(file); };

    // "印刷" above its order box, "読み" above its two choices.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_printButton, 0, 0);
    grid->addWidget(m_printByCodeCheck, 1, 0);
    grid->addWidget(m_importButton, 0, 1, 1, 2);
    grid->addWidget(m_importAddCheck, 1, 1);
    grid->addWidget(m_importMailOnlyCheck, 1, 2);
    grid->setColumnStretch(3, 1);

    connect(m_printByCodeCheck, &QCheckBox::toggled, this, [this] { setPrintOrderCaption(); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { printAddressList(); });
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (!m_importButton->menu())
            importFromCsv({});
    });
    connect(m_importAddCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_importAddCheck->setText(on ? u"ADD"_s : u"New"_s); });
    connect(m_importMailOnlyCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_importMailOnlyCheck->setText(on ? u"Mail"_s : u"全て"_s); });
}

void AddressBookFilesWidget::run(const std::function<void()> &action)
{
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
    setPrintOrderCaption();
}

void AddressBookFilesWidget::setPrintOrderCaption()
{
    m_printByCodeCheck->setText(m_printByCodeCheck->isChecked() ? u"コード別"_s : u"ｸﾞﾙｰﾌﾟ別"_s);
}

void AddressBookFilesWidget::refreshImportButton()
{
    m_importButton->setMenu(QFileInfo::exists(m_context.paths.siblingDatabase()) ? m_importMenu : nullptr);
}

void AddressBookFilesWidget::importFromSibling()
{
    runImport({true, m_context.paths.siblingDatabase()});
}

void AddressBookFilesWidget::importFromCsv(const QString &fileName)
{
    QString file = fileName;
    if (file.isEmpty() && m_context.dialogs)
        file = m_context.dialogs->chooseOpenFile(
            u"読込む CSV・vCard ファイル"_s, m_context.paths.documents,
            u"CSV・vCard ファイル (*.csv *.CSV *.txt *.vcf *.VCF);;すべてのファイル (*)"_s);
    if (file.isEmpty())
        return;
    runImport({false, file});
}

bool AddressBookFilesWidget::chooseColumns(const QString &fileName, ImportColumns &columns,
                                           const QList<QStringList> &firstRows)
{
    if (m_chooseColumns)
        return m_chooseColumns(fileName, columns, firstRows);
    ImportColumnsDialog dialog(fileName, columns, firstRows, window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    columns = dialog.columns();
    return true;
}

void AddressBookFilesWidget::runImport(const ContactImportRun::Source &source)
{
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
        if (options.addNumbering && options.startValue == 0) {
            dialogs.inform(
                u"インポート出来ません！！\n「ADD」は初期値の次から番号を付けます。初期値を 1 以上にしてから読み直してください。"_s);
            return;
        }
        ContactImportRun import(*m_context.data, source, options);
        // The columns are settled before anything is asked or written.
        const ContactImportRun::Prepared prepared =
            import.prepare(m_context.paths.settingsFile(), [this](const QString &fileName, ImportColumns &columns,
                                                                  const QList<QStringList> &firstRows) {
                return chooseColumns(fileName, columns, firstRows);
            });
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
        const QString question = import.question();
        if (import.nothingFound()) {
            dialogs.MessageDlg(import.nothingFoundText(), Dialogs::Type::Warning);
            return;
        }
        if (!question.isEmpty() && !dialogs.confirm(question, Dialogs::Default::Safe))
            return;

        QApplication::setOverrideCursor(Qt::WaitCursor);
        const DataResult written = import.write();
        QApplication::restoreOverrideCursor();
        if (!written.ok)
            throw ActionError(written.message + u"\n連絡先は読込む前のままです。"_s);
        if (written.rows > 0)
            m_contactsImported();
        const ContactImport::Result result = import.result(written);
        if (result.warning)
            dialogs.MessageDlg(result.text, Dialogs::Type::Warning);
        else
            dialogs.notice(result.text);
    });
}

void AddressBookFilesWidget::printAddressList()
{
    run([&] {
        const QString path = m_context.paths.userFolder() + u'/' + AddressListSheet::fileName();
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
        if (result.rows == 0)
            m_context.dialogs->notice(u"会社名のある連絡先がありません。見出しだけの一覧を開きます。"_s);
        if (!m_openFile(path))
            throw ActionError(u"メール一覧「%1」を開くアプリケーションを起動できません！\n"
                              "一覧はこのファイルに保存されています。表計算ソフト（LibreOffice Calc など）を入れてから"
                              "もう一度「印刷」を押すか、ファイルマネージャーからこのファイルを開いてください。"_s.arg(
                                  QDir::toNativeSeparators(path)));
    });
}
