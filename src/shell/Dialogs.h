#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QMessageBox;

// Every message box, question, input box and picker of the program goes through this service,
// so that tests can script the answers and read every text shown.
class Dialogs
{
public:
    enum class Type { Information, Confirmation, Warning, Error };
    enum class Answer { Ok, Cancel, Yes, No };
    // The button Enter presses. A question before a delete, a reset, an overwrite or a send
    // defaults to the answer that changes nothing.
    enum class Default { Proceed, Safe };

    virtual ~Dialogs() = default;

    // `MessageDlg`: a standard box centred over the main window. With `withCancel` the box has
    // OK and Cancel; only OK proceeds.
    virtual Answer MessageDlg(const QString &text, Type type, bool withCancel = false,
                              Default defaultButton = Default::Proceed) = 0;
    // The notice box `MsgDlg1`: information with OK at the screen position (200, 300), silent.
    virtual void notice(const QString &text) = 0;
    // A Yes/No question at the screen position (100, 200); true only for Yes.
    virtual bool askYesNo(const QString &text, Default defaultButton = Default::Proceed) = 0;
    // はい / いいえ / キャンセル, centred like `MessageDlg`; Yes, No or Cancel (also when closed).
    virtual Answer askYesNoCancel(const QString &text) = 0;
    // A question answered by one of several buttons, centred like `MessageDlg`: the index of the button
    // pressed; Enter presses defaultButton, Esc or closing the box escapeButton.
    virtual int choose(const QString &text, const QStringList &buttons, int defaultButton, int escapeButton) = 0;
    // The default error box: the error's own text.
    virtual void errorBox(const QString &text) = 0;
    // One line of text; nullopt when cancelled.
    virtual std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &initial) = 0;
    // One of items from a drop-down (named by prompt), current shown first; the item chosen, nullopt
    // when cancelled. Without a list box of its own a Dialogs takes the current item.
    virtual std::optional<QString> chooseItem(const QString &caption, const QString &prompt, const QStringList &items,
                                              int current = 0)
    {
        Q_UNUSED(caption);
        Q_UNUSED(prompt);
        if (current < 0 || current >= items.size())
            return std::nullopt;
        return items.at(current);
    }
    // Pickers; an empty result means cancelled.
    virtual QString chooseFolder(const QString &caption, const QString &start) = 0;
    virtual QString chooseOpenFile(const QString &caption, const QString &start, const QString &filter) = 0;
    virtual QString chooseSaveFile(const QString &caption, const QString &start, const QString &filter) = 0;

    void inform(const QString &text) { MessageDlg(text, Type::Information); }
    bool confirm(const QString &text, Default defaultButton = Default::Proceed)
    {
        return MessageDlg(text, Type::Confirmation, true, defaultButton) == Answer::Ok;
    }
    // "変更を保存しますか？": Yes saves, No discards, Cancel stays.
    Answer askSaveChanges() { return askYesNoCancel(QStringLiteral("変更を保存しますか？")); }

    // Runs one user action; an error thrown inside it ends the action and is shown in the error box.
    template <typename Action> bool guard(Action &&action);
};

// The real boxes: QMessageBox, QInputDialog and QFileDialog with Japanese captions and buttons.
class WidgetDialogs final : public Dialogs
{
public:
    void setOwner(QWidget *owner) { m_owner = owner; }

    Answer MessageDlg(const QString &text, Type type, bool withCancel = false,
                      Default defaultButton = Default::Proceed) override;
    void notice(const QString &text) override;
    bool askYesNo(const QString &text, Default defaultButton = Default::Proceed) override;
    Answer askYesNoCancel(const QString &text) override;
    int choose(const QString &text, const QStringList &buttons, int defaultButton, int escapeButton) override;
    void errorBox(const QString &text) override;
    std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &initial) override;
    std::optional<QString> chooseItem(const QString &caption, const QString &prompt, const QStringList &items,
                                      int current = 0) override;
    QString chooseFolder(const QString &caption, const QString &start) override;
    QString chooseOpenFile(const QString &caption, const QString &start, const QString &filter) override;
    QString chooseSaveFile(const QString &caption, const QString &start, const QString &filter) override;

    static QString caption(Type type);

private:
    void centre(QMessageBox &box) const;

    QPointer<QWidget> m_owner;
};

#include "ActionError.h"

#include <exception>

template <typename Action> bool Dialogs::guard(Action &&action)
{
    try {
        action();
        return true;
    } catch (const ActionError &error) {
        errorBox(error.text());
    } catch (const std::exception &error) {
        errorBox(QString::fromLocal8Bit(error.what()));
    }
    return false;
}
