// Every page of the real main window laid out at a small and a large screen size: text fields wide
// enough for what is typed into them, and no control on top of another.
#include "Application.h"
#include "Database.h"
#include "MainWindow.h"
#include "PageFactory.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "SendMemoPrinter.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What a free text field typically holds: a sender address, a company name.
const QStringList typicalContents{u"yamada@example.co.jp"_s, u"株式会社山田商事"_s};

// A field made for a short value (a code, a port, a postal code) says so by its length, mask,
// validator or a maximum width; any other field must show typical content whole.
bool isFreeText(const QLineEdit *edit)
{
    // A maxLength below 20, any input mask, any validator, or a maximum width below
    // QWIDGETSIZE_MAX each mark a field as made for a short value, and such a field is left out of
    // the width check. A QLineEdit's default maxLength is 32767, so only a field given a limit
    // falls below 20.
    if (edit->maxLength() < 20 || !edit->inputMask().isEmpty() || edit->validator() ||
        edit->maximumWidth() < QWIDGETSIZE_MAX)
        return false;
    // The editor inside a spin box is sized by the spin box for its numbers, so it does not count
    // as free text either.
    return !qobject_cast<QAbstractSpinBox *>(edit->parentWidget());
}

// Builds the label used in fault messages: objectName, then the accessible name in quotes. When
// objectName is empty the class name stands in, so an unnamed, unlabelled field reads as QLineEdit
// "".
QString describe(const QWidget *widget)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    return name + u" \""_s + widget->accessibleName() + u"\""_s;
}

} // namespace

// One MainWindow, built in initTestCase over a temporary folder and in-memory secrets, is shared
// by every slot, and the slots run in declaration order. theWindowOpensOnTheScreen relies on
// coming before any slot resizes or re-places the window.
class TestPageLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Members are built in declaration order and destroyed in reverse. m_settings takes
    // &m_secrets, and m_context points at m_settings, m_dialogs and m_data, so all of them exist
    // before m_form and outlive it.
    MemorySecretStore m_secrets;
    Settings m_settings{&m_secrets};
    ScriptedDialogs m_dialogs;
    Database m_data;
    AppContext m_context;
    std::unique_ptr<MainWindow> m_form;

    // Every page in turn, each sub-page of the first main page too; check runs on each.
    template <typename Check> void eachPage(Check check)
    {
        QTabWidget *main = m_form->mainPager();
        QTabWidget *sub = m_form->subPager();
        for (int i = 0; i < main->count(); ++i) {
            main->setCurrentIndex(i);
            // Only one main page holds the sub pager. isAncestorOf finds that page, and only there
            // are the sub-pages walked.
            const bool hasSubPages = main->widget(i)->isAncestorOf(sub);
            // A main page without sub-pages still runs the inner loop once, with j = 0, so the
            // check sees every page exactly once.
            for (int j = 0; j < (hasSubPages ? sub->count() : 1); ++j) {
                if (hasSubPages)
                    sub->setCurrentIndex(j);
                // Lets the newly current page be shown and laid out before the check reads
                // isVisible and geometry. Without it those could still describe the previous page.
                QCoreApplication::processEvents();
                // Labels a sub-page as "main tab / sub tab" and a plain page by its main tab text
                // alone.
                const QString page = main->tabText(i) + (hasSubPages ? u" / "_s + sub->tabText(j) : QString());
                check(page);
            }
        }
    }

    // Keeps descendants that are visible, not windows of their own, and have a non-empty geometry.
    // Widgets on pages that are not current fail isVisible, so only the current page and the frame
    // around it remain.
    QList<QWidget *> shownWidgets() const
    {
        QList<QWidget *> shown;
        for (QWidget *widget : m_form->findChildren<QWidget *>()) {
            if (widget->isVisible() && !widget->isWindow() && !widget->geometry().isEmpty())
                shown << widget;
        }
        return shown;
    }

private slots:
    void initTestCase()
    {
        prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        QVERIFY(m_root.isValid());
        // Every path the context uses is placed under m_root, so the window reads and writes only
        // inside the temporary directory.
        m_context.paths.userName = m_root.path() + u"/appdata"_s;
        m_context.paths.documents = m_root.path() + u"/documents"_s;
        m_context.paths.desktop = m_root.path() + u"/desktop"_s;
        m_context.paths.programDir = m_root.path() + u"/program/"_s;
        QDir().mkpath(m_context.paths.programDir);
        // userFolder() is derived from the paths set above, so it is created only after they are
        // assigned.
        QDir().mkpath(m_context.paths.userFolder());
        m_context.settings = &m_settings;
        m_context.dialogs = &m_dialogs;
        m_context.data = &m_data;
        // The settings file name also comes from the paths, so it is set after they are.
        m_settings.setIniFileName(m_context.paths.settingsFile());
        m_settings.writeString(u"FromN"_s, u"me@example.jp"_s);
        // The opener passed to MainWindow ignores nothing of its folder argument: it opens the
        // database there in WAL mode. It returns an empty string on success and the database's
        // message otherwise.
        m_form = std::make_unique<MainWindow>(m_context, makePages(m_context), [this](const QString &folder) {
            const OpenResult opened = m_data.open(folder, Database::JournalMode::Wal);
            return opened.ok ? QString() : opened.message;
        });
        // Data is opened before settings are loaded, both before the window is shown, and each
        // must report success.
        QVERIFY(m_form->openDataAtStart());
        QVERIFY(m_form->loadSettingsAtStart());
        m_form->show();
        // Waits until the platform reports the window exposed, so later geometry reads describe a
        // window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // Destroys the window while the settings, dialogs and database it points at still exist.
    void cleanupTestCase() { m_form.reset(); }

    // Runs first: the window as it opens, on a screen of 1024x768, before any test resizes it.
    void theWindowOpensOnTheScreen()
    {
        // The 1024x768 size comes from the offscreen config file that main hands to the platform.
        // Without that file the comparison fails with the platform's default size.
        const QRect available = m_form->screen()->availableGeometry();
        QCOMPARE(available.size(), QSize(1024, 768));
        QVERIFY2(available.contains(m_form->frameGeometry()),
                 qPrintable(u"window %1x%2 at %3,%4"_s.arg(m_form->frameGeometry().width())
                                .arg(m_form->frameGeometry().height())
                                .arg(m_form->frameGeometry().x())
                                .arg(m_form->frameGeometry().y())));
    }

    // A size remembered on a larger screen is cut to this one, and the window kept on it.
    void aRememberedPlaceIsCutToTheScreen()
    {
        // A widget that is never shown, used only to produce saveGeometry bytes for 1800x1000 at
        // 600,500. That is both larger than the 1024x768 screen and placed partly off it.
        QWidget large;
        large.setGeometry(600, 500, 1800, 1000);
        {
            // The QSettings lives inside its own braces, so it is destroyed and the file written
            // before loadSettingsAtStart reads it.
            QSettings place(QDir(m_context.paths.userFolder()).filePath(u"WindowPlace.ini"_s), QSettings::IniFormat);
            place.setValue(u"MainWindow/geometry"_s, large.saveGeometry());
        }
        // Loading settings again on the open window applies the remembered geometry. processEvents
        // then lets the move and resize settle before the frame is checked.
        QVERIFY(m_form->loadSettingsAtStart());
        QCoreApplication::processEvents();
        const QRect available = m_form->screen()->availableGeometry();
        QVERIFY2(available.contains(m_form->frameGeometry()),
                 qPrintable(u"window %1x%2 at %3,%4"_s.arg(m_form->frameGeometry().width())
                                .arg(m_form->frameGeometry().height())
                                .arg(m_form->frameGeometry().x())
                                .arg(m_form->frameGeometry().y())));
        // Removed so that no later load of settings picks up the oversized geometry.
        QFile::remove(QDir(m_context.paths.userFolder()).filePath(u"WindowPlace.ini"_s));
    }

    // The send memo's print preview opened from this window fits the same screen.
    void thePrintPreviewFitsTheScreen()
    {
        QRect previewFrame;
        // The zero timer fires from the next event loop that runs, which is the preview's own
        // while it is shown modally. There it records the dialog's frame and rejects it, so
        // printSendMemo can return.
        QTimer::singleShot(0, this, [&] {
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
                previewFrame = preview->frameGeometry();
                preview->reject();
            }
        });
        QVERIFY(printSendMemo(m_form.get(), {u"件名"_s, u"本文"_s, QDate(2026, 12, 13)}));
        // A null frame means no QPrintPreviewDialog was the active modal widget when the timer
        // fired.
        QVERIFY(!previewFrame.isNull());
        QVERIFY2(m_form->screen()->availableGeometry().contains(previewFrame),
                 qPrintable(u"preview %1x%2 at %3,%4"_s.arg(previewFrame.width())
                                .arg(previewFrame.height())
                                .arg(previewFrame.x())
                                .arg(previewFrame.y())));
    }

    // Two rows: the smallest screen the window must fit and a large one. Each row runs the full
    // page sweep.
    void everyPageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x768") << QSize(1024, 768);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void everyPageFits()
    {
        QFETCH(QSize, size);
        m_form->resize(size);
        // A resize need not take effect at once, so the size is polled until it matches.
        QTRY_COMPARE(m_form->size(), size);
        int typicalWidth = 0;
        for (const QString &text : typicalContents)
            typicalWidth = std::max(typicalWidth, m_form->fontMetrics().horizontalAdvance(text));
        QStringList faults;
        eachPage([&](const QString &page) {
            const QList<QWidget *> shown = shownWidgets();
            for (QWidget *widget : shown) {
                auto *edit = qobject_cast<QLineEdit *>(widget);
                // Line edits that belong to a combo box are skipped here and checked by the next
                // loop under a looser rule.
                if (!edit || !isFreeText(edit) || qobject_cast<QComboBox *>(edit->parentWidget()))
                    continue;
                // For example, a contents rect 200 px wide gives room 192, which is a fault when
                // typicalWidth is 200.
                const int room = edit->contentsRect().width() - 8;
                if (room < typicalWidth)
                    faults << u"%1: %2 is %3 px wide, typical content needs %4"_s.arg(page, describe(edit))
                                  .arg(room)
                                  .arg(typicalWidth);
            }
            for (QWidget *combo : shown) {
                auto *box = qobject_cast<QComboBox *>(combo);
                if (!box || !box->isEditable())
                    continue;
                // An editable combo's editor needs only half the typical width. With typicalWidth
                // 150, an editor narrower than 75 px is a fault.
                if (box->lineEdit()->width() < typicalWidth / 2)
                    faults << u"%1: %2 is %3 px wide"_s.arg(page, describe(box)).arg(box->lineEdit()->width());
            }
            // Each pair is taken once (b > a). Only siblings are compared, because geometry() is
            // in parent coordinates, and a child always lies inside its parent's area.
            for (int a = 0; a < shown.size(); ++a) {
                for (int b = a + 1; b < shown.size(); ++b) {
                    QWidget *first = shown[a];
                    QWidget *second = shown[b];
                    if (first->parentWidget() != second->parentWidget())
                        continue;
                    // QRect::intersects needs a shared pixel, so widgets placed edge to edge do
                    // not count as overlapping.
                    if (first->geometry().intersects(second->geometry()))
                        faults << u"%1: %2 %3 overlaps %4 %5"_s.arg(page, describe(first))
                                      .arg(QString::number(first->geometry().x()) + u","_s +
                                           QString::number(first->geometry().y()))
                                      .arg(describe(second))
                                      .arg(QString::number(second->geometry().x()) + u","_s +
                                           QString::number(second->geometry().y()));
                }
            }
        });
        // Identical messages are reported once.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // What a screen reader says for each control of these pages names it alone: the signature
    // choices, the template page's two pairs of "内容" / "署名" and its two text boxes.
    void namesAreUniqueOnPage_data()
    {
        // Each row is a main tab's caption. The page is looked up by that text.
        QTest::addColumn<QString>("caption");
        QTest::newRow("設定") << u"設定"_s;
        QTest::newRow("テンプレート") << u"テンプレート"_s;
    }

    void namesAreUniqueOnPage()
    {
        QFETCH(QString, caption);
        QTabWidget *main = m_form->mainPager();
        QWidget *page = nullptr;
        // If several tabs share the caption, the last one wins. If none matches, page stays null
        // and the QVERIFY below fails.
        for (int i = 0; i < main->count(); ++i) {
            if (main->tabText(i) == caption)
                page = main->widget(i);
        }
        QVERIFY(page);
        QHash<QString, QString> seen;
        QStringList duplicates;
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            // Only buttons, line edits, plain text edits and combo boxes are compared; labels and
            // containers may share names freely.
            if (!qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QLineEdit *>(widget) &&
                !qobject_cast<QPlainTextEdit *>(widget) && !qobject_cast<QComboBox *>(widget))
                continue;
            if (qobject_cast<QComboBox *>(widget->parentWidget()) || qobject_cast<QAbstractSpinBox *>(widget->parentWidget()))
                continue; // the box's own editor carries the box's name
            // The name comes from Qt's accessibility interface, which is what a screen reader
            // receives, rather than from accessibleName() alone.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            // Controls without a name are not compared.
            if (name.isEmpty())
                continue;
            // A repeat is reported with both objectNames. seen then keeps the latest owner, so a
            // third copy is paired with the second.
            if (seen.contains(name))
                duplicates << name + u": "_s + seen.value(name) + u", "_s + widget->objectName();
            seen.insert(name, widget->objectName());
        }
        QVERIFY2(duplicates.isEmpty(), qPrintable(duplicates.join(u'\n')));
    }
};

// A screen of 1024x768, the smallest the program is made for, instead of the offscreen default.
int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so the environment is set first.
    // EMAIL_TEST_DATA_DIR is joined to the other string literals at compile time.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" EMAIL_TEST_DATA_DIR "/offscreen-1024x768.json");
    QApplication app(argc, argv);
    TestPageLayout test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pagelayout.moc"
