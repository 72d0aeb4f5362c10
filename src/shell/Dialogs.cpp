/*
 * Implements the widget side of the dialog service. Each message method builds a QMessageBox with
 * no standard buttons and adds Japanese-labelled buttons itself. It then sets the default and
 * escape buttons, positions the box, runs it modally and maps the clicked button pointer back to
 * an answer. Text input and file picking wrap QInputDialog and QFileDialog. Every box is parented
 * to m_owner, which may be null; centring happens only when an owner is set.
 */
#include "Dialogs.h"

#include "JapaneseFirst.h"

#include <QFileDialog>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Confirmation shows the question icon. The final return is reached only for a value outside the
// four enumerators.
QMessageBox::Icon iconOf(Dialogs::Type type)
{
    switch (type) {
    case Dialogs::Type::Information: return QMessageBox::Information;
    case Dialogs::Type::Confirmation: return QMessageBox::Question;
    case Dialogs::Type::Warning: return QMessageBox::Warning;
    case Dialogs::Type::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// adjustSize runs first so the box has its final size before it is moved to the fixed screen
// position.
void placeAt(QMessageBox &box, const QPoint &topLeft)
{
    box.adjustSize();
    box.move(topLeft);
}

} // namespace

QString WidgetDialogs::caption(Type type)
{
    switch (type) {
    case Type::Information: return u"情報"_s;
    case Type::Confirmation: return u"確認"_s;
    case Type::Warning: return u"警告"_s;
    case Type::Error: return u"エラー"_s;
    }
    return {};
}

// Centres on the owner's top-level window frame, not on the owner widget. Example: a frame at
// (100, 50) of 800×600 with a 300×120 box moves the box to (350, 290). Without an owner the box
// keeps Qt's own placement.
void WidgetDialogs::centre(QMessageBox &box) const
{
    if (!m_owner)
        return;
    box.adjustSize();
    const QRect owner = m_owner->window()->frameGeometry();
    box.move(owner.left() + (owner.width() - box.width()) / 2, owner.top() + (owner.height() - box.height()) / 2);
}

Dialogs::Answer WidgetDialogs::MessageDlg(const QString &text, Type type, bool withCancel, Default defaultButton)
{
    QMessageBox box(iconOf(type), caption(type), DataFailure::japaneseFirst(text), QMessageBox::NoButton, m_owner);
    QPushButton *ok = box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    QPushButton *cancel = withCancel ? box.addButton(u"キャンセル"_s, QMessageBox::RejectRole) : nullptr;
    // Default::Safe takes effect only when a Cancel button exists; otherwise OK is the default.
    box.setDefaultButton(cancel && defaultButton == Default::Safe ? cancel : ok);
    centre(box);
    box.exec();
    // Anything but a click on OK, including closing the box, counts as Cancel.
    return box.clickedButton() == ok ? Answer::Ok : Answer::Cancel;
}

void WidgetDialogs::notice(const QString &text)
{
    QMessageBox box(QMessageBox::Information, caption(Type::Information), DataFailure::japaneseFirst(text),
                    QMessageBox::NoButton, m_owner);
    box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    placeAt(box, QPoint(200, 300));
    box.exec();
}

bool WidgetDialogs::askYesNo(const QString &text, Default defaultButton)
{
    QMessageBox box(QMessageBox::Question, caption(Type::Confirmation), text, QMessageBox::NoButton, m_owner);
    QPushButton *yes = box.addButton(u"はい(&Y)"_s, QMessageBox::YesRole);
    QPushButton *no = box.addButton(u"いいえ(&N)"_s, QMessageBox::NoRole);
    box.setDefaultButton(defaultButton == Default::Safe ? no : yes);
    // Esc and closing the box both answer No, so the result is true only for a click on Yes.
    box.setEscapeButton(no);
    placeAt(box, QPoint(100, 200));
    box.exec();
    return box.clickedButton() == yes;
}

Dialogs::Answer WidgetDialogs::askYesNoCancel(const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption(Type::Confirmation), text, QMessageBox::NoButton, m_owner);
    QPushButton *yes = box.addButton(u"はい(&Y)"_s, QMessageBox::YesRole);
    QPushButton *no = box.addButton(u"いいえ(&N)"_s, QMessageBox::NoRole);
    QPushButton *cancel = box.addButton(u"キャンセル"_s, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    centre(box);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    // A close through the window frame goes to the escape button, so it ends here as Cancel.
    return box.clickedButton() == no ? Answer::No : Answer::Cancel;
}

int WidgetDialogs::choose(const QString &text, const QStringList &buttons, int defaultButton, int escapeButton)
{
    QMessageBox box(QMessageBox::Question, caption(Type::Confirmation), text, QMessageBox::NoButton, m_owner);
    QList<QPushButton *> pushed;
    for (const QString &label : buttons)
        pushed << box.addButton(label, QMessageBox::ActionRole);
    if (defaultButton >= 0 && defaultButton < pushed.size())
        box.setDefaultButton(pushed.at(defaultButton));
    if (escapeButton >= 0 && escapeButton < pushed.size())
        box.setEscapeButton(pushed.at(escapeButton));
    centre(box);
    box.exec();
    // clickedButton() returns an abstract button, so it is cast to be found in the pushed list.
    // When no listed button was clicked, the escape index comes back unchanged.
    const auto pressed = pushed.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return pressed >= 0 ? int(pressed) : escapeButton;
}

void WidgetDialogs::errorBox(const QString &text)
{
    // The last guard: a library's text never stands alone in a box.
    QMessageBox box(QMessageBox::Critical, caption(Type::Error), DataFailure::japaneseFirst(text),
                    QMessageBox::NoButton, m_owner);
    box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    box.exec();
}

std::optional<QString> WidgetDialogs::askText(const QString &caption, const QString &prompt, const QString &initial)
{
    bool ok = false;
    // Cancelling is detected through the ok flag, not through empty text, so an accepted empty
    // line comes back as an empty string.
    const QString text = QInputDialog::getText(m_owner, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> WidgetDialogs::chooseItem(const QString &caption, const QString &prompt,
                                                 const QStringList &items, int current)
{
    QInputDialog dialog(m_owner);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    // A current index outside the list leaves the dialog's own initial selection.
    if (current >= 0 && current < items.size())
        dialog.setTextValue(items.at(current));
    dialog.setOkButtonText(u"OK"_s);
    dialog.setCancelButtonText(u"キャンセル"_s);
    // A screen reader says what the drop-down is for, not only the item it shows.
    if (auto *box = dialog.findChild<QComboBox *>())
        box->setAccessibleName(prompt);
    // An accepted dialog with an empty selection, such as one with no items, is treated like a
    // cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty())
        return std::nullopt;
    return dialog.textValue();
}

QString WidgetDialogs::chooseFolder(const QString &caption, const QString &start)
{
    // QFileDialog returns an empty string on cancel, which is the cancelled result of all three
    // pickers.
    return QFileDialog::getExistingDirectory(m_owner, caption, start);
}

QString WidgetDialogs::chooseOpenFile(const QString &caption, const QString &start, const QString &filter)
{
    return QFileDialog::getOpenFileName(m_owner, caption, start, filter);
}

QString WidgetDialogs::chooseSaveFile(const QString &caption, const QString &start, const QString &filter)
{
    return QFileDialog::getSaveFileName(m_owner, caption, start, filter);
}
