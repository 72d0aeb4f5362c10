// The messages pages and the signatures inside the real main window, from start to close.
#include "AddressBookStore.h"
#include "Application.h"
#include "ContentsPage.h"
#include "Database.h"
#include "GroupsPage.h"
#include "ListFile.h"
#include "MainWindow.h"
#include "MessageStore.h"
#include "PageFactory.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SettingsPage.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The three-byte UTF-8 byte order mark, expected at the start of a signature written back with a
// mark.
const QByteArray utf8Mark = "\xEF\xBB\xBF"_ba;

// Returns "missing" when the file cannot be opened, so a comparison with expected bytes fails
// instead of matching empty content.
QByteArray readBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return "missing"_ba;
    return file.readAll();
}

// QVERIFY inside this helper returns from the helper only, so the calling test continues after a
// failed open.
void writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns the viewport-relative centre of the first row whose text starts with the prefix, ready
// for a mouse click. With no such row it returns a null QPoint at (0,0).
QPoint centreOfLine(QListView *list, const QString &prefix)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data().toString().startsWith(prefix))
            return list->visualRect(index).center();
    }
    return {};
}

} // namespace

// One program start with the program's pages, on a temporary home and database.
struct Start
{
    // Puts every path under the given root and creates the program and user folders. It then wires
    // settings, dialogs and database into the context and points the settings file into that home
    // before show() reads anything.
    explicit Start(const QString &root)
    {
        context.paths.userName = root + u"/appdata"_s;
        context.paths.documents = root + u"/documents"_s;
        context.paths.desktop = root + u"/desktop"_s;
        context.paths.programDir = root + u"/program/"_s;
        QDir().mkpath(context.paths.programDir);
        QDir().mkpath(context.paths.userFolder());
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.data = &data;
        settings.setIniFileName(context.paths.settingsFile());
        settings.writeString(u"FromN"_s, u"me@example.jp"_s);
    }
    // Builds the pages and the main window. The window gets a callback that opens the database in
    // WAL mode and returns an empty string on success or the open message on failure. Returns
    // false if opening data or loading settings fails, or if the window is never exposed.
    bool show()
    {
        PageSet pages = makePages(context);
        contents = qobject_cast<ContentsPage *>(pages.contents);
        groups = qobject_cast<GroupsPage *>(pages.groups);
        form = std::make_unique<MainWindow>(context, pages, [this](const QString &folder) {
            const OpenResult opened = data.open(folder, Database::JournalMode::Wal);
            return opened.ok ? QString() : opened.message;
        });
        if (!form->openDataAtStart() || !form->loadSettingsAtStart())
            return false;
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }
    SettingsPage *settingsPage() { return form->settingsPage(); }

    // Declared before settings, which takes its address, so it is constructed first and destroyed
    // last.
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    Database data;
    // Holds pointers to settings, dialogs and data of this same object.
    AppContext context;
    ContentsPage *contents = nullptr;
    GroupsPage *groups = nullptr;
    std::unique_ptr<MainWindow> form;
};

class TestMessagesInFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

private slots:
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    // Each test gets a fresh temporary root, so files and database never carry over between tests.
    void init() { m_root = std::make_unique<QTemporaryDir>(); }

    // Signature 1 starts as Shift_JIS with CRLF line ends, and signature 2 as UTF-8 with a mark.
    // On screen both show without the trailing line break. At close, the pasted signature 2 is
    // written as UTF-8 with the mark, and the untouched signature 1 as UTF-8 without one, both
    // with CRLF ends and a trailing CRLF.
    void aPastedSignatureIsWrittenAtClose()
    {
        Start start(m_root->path());
        // Signature 1 as Japanese Windows writes it; signature 2 saved once with a UTF-8 mark.
        QStringEncoder shiftJis("Shift_JIS");
        QVERIFY(shiftJis.isValid());
        writeBytes(start.context.paths.signatureFile(1),
                   QByteArray(shiftJis.encode(u"山田商事\r\n電話 03-1234-5678\r\n"_s)));
        writeBytes(start.context.paths.signatureFile(2), utf8Mark + u"旧い署名\r\n"_s.toUtf8());
        {
            QVERIFY(start.show());
            SettingsPage *page = start.settingsPage();
            QCOMPARE(page->signature1()->toPlainText(), u"山田商事\n電話 03-1234-5678"_s);
            QCOMPARE(page->signature2()->toPlainText(), u"旧い署名"_s);
            QVERIFY(page->signature1()->isReadOnly());
            QVERIFY(page->signature2()->isReadOnly());
            QVERIFY(page->signatureSample()->isReadOnly());

            QVERIFY(MessageStore(start.data)
                        .insertTemplate({u"1001"_s, u"2"_s, {}, u"営業部"_s, {}, u"営業部 鈴木\nTEL 06"_s})
                        .ok);
            QVERIFY(
                MessageStore(start.data).insertTemplate({u"1002"_s, u"2"_s, {}, u"総務部"_s, {}, u"総務部 佐藤"_s}).ok);
            QVERIFY(MessageStore(start.data).insertTemplate({u"0001"_s, u"0"_s, u"01"_s, u"通知"_s, {}, u"本文"_s}).ok);
            page->signatureSample()->setPlainText(u"残り"_s);
            // Showing mainPager page 3 empties the sample and lists only the two templates whose
            // second field is "2"; template 0001 is left out.
            start.form->mainPager()->setCurrentIndex(3);
            QVERIFY(page->signatureSample()->toPlainText().isEmpty());
            QListView *list = page->signatureTemplates();
            QCOMPARE(list->model()->rowCount(), 2);
            QCOMPARE(list->model()->index(0, 0).data().toString(), u"1001 営業部"_s);
            QCOMPARE(list->model()->index(1, 0).data().toString(), u"1002 総務部"_s);

            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOfLine(list, u"1001"_s));
            QCOMPARE(page->signatureSample()->toPlainText(), u"営業部 鈴木\nTEL 06"_s);
            // A Shift right click opens no menu. A plain right click does, and since the menu
            // shows later, QTRY_VERIFY waits for it.
            QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::ShiftModifier, centreOfLine(list, u"1001"_s));
            QVERIFY(!page->signatureMenu()->isVisible());
            QTest::mouseClick(list->viewport(), Qt::RightButton, {}, centreOfLine(list, u"1001"_s));
            QTRY_VERIFY(page->signatureMenu()->isVisible());
            QCOMPARE(page->signatureMenu()->objectName(), u"PopupMenu3"_s);
            auto *paste2 = page->signatureMenu()->findChild<QAction *>(u"MenuItem2"_s);
            QVERIFY(paste2);
            QCOMPARE(paste2->text(), u"署名２に張り付け  (&C）"_s);
            QCOMPARE(page->signatureMenu()->findChild<QAction *>(u"MenuItem4"_s)->text(), u"署名１に張り付け  (&S)"_s);
            // Pastes the clicked template into signature 2 and leaves signature 1 as loaded.
            paste2->trigger();
            page->signatureMenu()->hide();
            QCOMPARE(page->signature2()->toPlainText(), u"営業部 鈴木\nTEL 06"_s);
            QCOMPARE(page->signature1()->toPlainText(), u"山田商事\n電話 03-1234-5678"_s);
            // Closing the window writes the signature files that are checked after this block.
            start.form->close();
        }
        QCOMPARE(readBytes(start.context.paths.signatureFile(2)), utf8Mark + u"営業部 鈴木\r\nTEL 06\r\n"_s.toUtf8());
        QCOMPARE(readBytes(start.context.paths.signatureFile(1)), u"山田商事\r\n電話 03-1234-5678\r\n"_s.toUtf8());
        QVERIFY(start.dialogs.texts(u"error"_s).isEmpty());
    }

    // A right click below the only line selects nothing and opens no menu. A keyboard context-menu
    // event likewise opens nothing until a current line is set.
    void rightClickWithoutASelectionOpensNoMenu()
    {
        Start start(m_root->path());
        QVERIFY(start.show());
        QVERIFY(MessageStore(start.data).insertTemplate({u"1001"_s, u"2"_s, {}, u"営業部"_s, {}, u"鈴木"_s}).ok);
        start.form->mainPager()->setCurrentIndex(3);
        QListView *list = start.settingsPage()->signatureTemplates();
        QCOMPARE(list->model()->rowCount(), 1);
        QVERIFY(!list->selectionModel()->hasSelection());
        // Below the only line: nothing gets selected.
        const QPoint empty(10, list->visualRect(list->model()->index(0, 0)).bottom() + 30);
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, empty);
        QVERIFY(!list->selectionModel()->hasSelection());
        QVERIFY(!start.settingsPage()->signatureMenu()->isVisible());
        QVERIFY(start.settingsPage()->signatureSample()->toPlainText().isEmpty());
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5));
        QCoreApplication::sendEvent(list->viewport(), &menuKey);
        QVERIFY(!start.settingsPage()->signatureMenu()->isVisible());

        // The menu key opens the menu once a line is picked.
        list->setCurrentIndex(list->model()->index(0, 0));
        QCoreApplication::sendEvent(list->viewport(), &menuKey);
        QTRY_VERIFY(start.settingsPage()->signatureMenu()->isVisible());
        start.settingsPage()->signatureMenu()->hide();
    }

    // Group 07 is deleted on the groups page after its content was loaded on the contents page.
    // That empties the contents entry, while stored content 001 stays.
    void aGroupDeleteEmptiesTheContentsEntry()
    {
        Start start(m_root->path());
        start.settings.writeString(u"GR07"_s, u"営業"_s);
        ContactRecord contact;
        contact.tcode = u"000001"_s;
        contact.com1 = u"山田商事"_s;
        contact.group = u"07"_s;
        QVERIFY(start.show());
        QVERIFY(AddressBookStore(start.data).insertContact(contact).ok);
        QVERIFY(MessageStore(start.data).insertContent({u"001"_s, u"ご案内"_s, u"07"_s, {}, u"各位"_s}).ok);

        // Showing this sub-page fills its group combo from the settings. Only GR07 is written
        // here, so it holds the single entry "07 営業".
        start.form->subPager()->setCurrentIndex(1);
        auto *groupBox = start.contents->findChild<QComboBox *>(u"ComboBox8"_s);
        QCOMPARE(groupBox->count(), 1);
        QCOMPARE(groupBox->itemText(0), u"07 営業"_s);
        auto *list = start.contents->findChild<QListView *>(u"ListBox9"_s);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOfLine(list, u"001"_s));
        auto *number = start.contents->findChild<QLineEdit *>(u"Edit13"_s);
        QCOMPARE(number->text(), u"001"_s);
        QCOMPARE(groupBox->currentText(), u"07 営業"_s);

        start.form->subPager()->setCurrentIndex(2);
        // The queued yes answers the delete confirmation raised by the groups page button.
        start.dialogs.answers.enqueue(true);
        QTest::mouseClick(start.groups->findChild<QWidget *>(u"AdvGlassButton8"_s), Qt::LeftButton);
        // The groups page reports the delete with the notice kind, and the contents page's number,
        // group, title and text are then empty.
        QCOMPARE(start.dialogs.texts(u"notice"_s), QStringList{u"削除しました！！"_s});
        QVERIFY(number->text().isEmpty());
        QVERIFY(groupBox->currentText().isEmpty());
        QVERIFY(start.contents->findChild<QComboBox *>(u"ComboBox3"_s)->currentText().isEmpty());
        QVERIFY(start.contents->findChild<QPlainTextEdit *>(u"Memo2"_s)->toPlainText().isEmpty());
        // The stored content itself stays.
        QVERIFY(MessageStore(start.data).contentByCode(u"001"_s));
        start.form->close();
    }
};

QTEST_MAIN(TestMessagesInFrame)
#include "tst_messagesinframe.moc"
