#pragma once

#include "Dialogs.h"

#include <QQueue>
#include <QStringList>

#include <functional>

// Dialogs for tests: records every text shown and answers from a queue (default: OK / Yes).
class ScriptedDialogs final : public Dialogs
{
public:
    struct Shown
    {
        QString kind; // "message", "notice", "yesno", "yesnocancel", "error", "input", "choose", "folder", "open", "save"
        QString text;
        Type type = Type::Information;
        Default defaultButton = Default::Proceed;
        QString initial{}; // the default text an input box offered
        QStringList items{}; // the choices of a list
        QStringList buttons{}; // the buttons of a choice
    };

    Answer MessageDlg(const QString &text, Type type, bool withCancel = false,
                      Default defaultButton = Default::Proceed) override;
    void notice(const QString &text) override;
    bool askYesNo(const QString &text, Default defaultButton = Default::Proceed) override;
    Answer askYesNoCancel(const QString &text) override;
    // Recorded as a question ("yesno") with its buttons; answered from choices, else from answers:
    // Yes presses the first button, No the escape button (what closing the box does).
    int choose(const QString &text, const QStringList &buttons, int defaultButton, int escapeButton) override;
    void errorBox(const QString &text) override;
    std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &initial) override;
    // Kind "choose", shown as caption|prompt with the items. Answers with the next text answer (an item's
    // text; none, empty or not an item: cancel).
    std::optional<QString> chooseItem(const QString &caption, const QString &prompt, const QStringList &items,
                                      int current = 0) override;
    QString chooseFolder(const QString &caption, const QString &start) override;
    QString chooseOpenFile(const QString &caption, const QString &start, const QString &filter) override;
    QString chooseSaveFile(const QString &caption, const QString &start, const QString &filter) override;

    QList<Shown> shown;
    QQueue<bool> answers;             // for questions: true = OK / Yes
    QQueue<Answer> threeWayAnswers;   // for askYesNoCancel (default: Yes)
    QQueue<QString> choices;          // for choose: the button's text (before answers)
    QQueue<QString> textAnswers;      // for input boxes and pickers; empty = cancel
    std::function<void()> onQuestion; // called at every yes/no question, before it is answered

    QStringList texts() const;
    QStringList texts(const QString &kind) const;

private:
    bool nextAnswer();
    QString nextText();
};
