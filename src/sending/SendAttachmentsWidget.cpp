/*
 * Builds the send page's attachment area. The first row holds the attachment button, the 指定場所
 * check box and the work-folder drop-down, and three more rows each pair a flat chooser button
 * with a path box. A chooser fills its box from the drop-down, joined to the stored work-folder
 * prefix, when the check box is ticked, and from a file dialog otherwise. The drop-down list and
 * the prefix are loaded only when showWorkFolderChoice runs with the box unticked. An event filter
 * empties a path box on double click, and attachments collects the filled paths in box order.
 */
#include "SendAttachmentsWidget.h"

#include "Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Sets the object name and returns the same widget, so creating, naming and storing fit in one
// expression.
template <typename T> T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

SendAttachmentsWidget::SendAttachmentsWidget(const AppContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    m_fromWorkFolderCheck = named(new QCheckBox(u"指定場所"_s), u"CBox1"_s);
    m_workFolderFileBox = named(new QComboBox, u"ComboBox7"_s);
    m_workFolderFileBox->setAccessibleName(u"作業フォルダのファイル"_s);
    auto *attachButton = named(new QPushButton(u"▼添付ファイル"_s), u"Button4"_s);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(attachButton, 0, 0);
    grid->addWidget(m_fromWorkFolderCheck, 0, 1);
    grid->addWidget(m_workFolderFileBox, 0, 2);
    // Qt on Linux names a drop-down by the item it shows; a screen reader takes what the box is for
    // from a label related to it. The check box beside it is its visible caption.
    auto *workEntriesLabel = new QLabel(u"作業フォルダのファイル"_s);
    workEntriesLabel->setBuddy(m_workFolderFileBox);
    // The label takes the drop-down's own cell and is hidden at once, so it adds no visible space;
    // only the buddy relation is kept.
    grid->addWidget(workEntriesLabel, 0, 2);
    workEntriesLabel->hide();
    const QStringList captions = {u"添付1"_s, u"添付２"_s, u"添付３"_s};
    for (int i = 0; i < 3; ++i) {
        auto *choose = named(new QPushButton(captions.at(i)), u"TSLabel"_s + QString::number(i + 1));
        choose->setFlat(true);
        choose->setAccessibleName(captions.at(i) + u"のファイルを選ぶ"_s);
        QLineEdit *edit = named(new QLineEdit, u"TEN"_s + QString::number(i + 1));
        m_attachmentEdits[size_t(i)] = edit;
        edit->setAccessibleName(captions.at(i));
        edit->installEventFilter(this);
        grid->addWidget(choose, i + 1, 0);
        grid->addWidget(edit, i + 1, 1, 1, 2);
        // i is captured by value, so each button keeps its own box index. No dialog opens when the
        // context has no dialogs object, and dialogs are only reached through guard.
        connect(choose, &QPushButton::clicked, this, [this, i] {
            if (m_context.dialogs)
                m_context.dialogs->guard([&] { chooseAttachment(i); });
        });
    }
    connect(m_fromWorkFolderCheck, &QCheckBox::clicked, this, [this] {
        if (m_context.dialogs)
            m_context.dialogs->guard([this] { showWorkFolderChoice(); });
    });
}

bool SendAttachmentsWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (QLineEdit *box : m_attachmentEdits) {
            // Only double clicks on the three path boxes are taken. The box is emptied and the
            // event is consumed, so the line edit does not also run its own double-click handling.
            if (watched == box) {
                box->clear();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SendAttachmentsWidget::showWorkFolderChoice()
{
    // When ticked only the caption changes; the list and prefix keep what the last unticked call
    // loaded.
    if (m_fromWorkFolderCheck->isChecked()) {
        m_fromWorkFolderCheck->setText(u"選択場所"_s);
        return;
    }
    m_fromWorkFolderCheck->setText(u"指定場所"_s);
    m_workFolderFileBox->clear();
    const QString folder = m_context.paths.workFolder();
    m_workFolderFileBox->addItems(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name));
    // Drop-down names are joined to this prefix with a forward slash, unlike dialog picks, which
    // are made native.
    m_workFolderPrefix = folder + u'/';
}

void SendAttachmentsWidget::chooseAttachment(int box)
{
    QLineEdit *target = m_attachmentEdits[size_t(box)];
    if (m_fromWorkFolderCheck->isChecked()) {
        // An empty drop-down leaves the target box unchanged.
        if (!m_workFolderFileBox->currentText().isEmpty())
            target->setText(m_workFolderPrefix + m_workFolderFileBox->currentText());
        return;
    }
    const QString chosen =
        m_context.dialogs->chooseOpenFile(u"クリックして選択して下さい。"_s, m_context.paths.desktop, QString());
    // A cancelled dialog returns an empty string and leaves the box as it was.
    if (!chosen.isEmpty())
        target->setText(QDir::toNativeSeparators(chosen));
}

QStringList SendAttachmentsWidget::attachments() const
{
    QStringList paths;
    for (QLineEdit *box : m_attachmentEdits) {
        // Empty boxes are skipped, so a path typed only into 添付３ comes back as the single entry.
        if (!box->text().isEmpty())
            paths << box->text();
    }
    return paths;
}

void SendAttachmentsWidget::clear()
{
    for (QLineEdit *box : m_attachmentEdits)
        box->clear();
}
