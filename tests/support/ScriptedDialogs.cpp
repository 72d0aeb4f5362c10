/*
 * Stands in for Dialogs in tests. Each call appends a Shown entry with its kind, text and options,
 * then answers from queues the test filled beforehand. Empty queues fall back to defaults: OK/Yes
 * for questions, Yes for three-way questions, empty text or cancel for inputs and pickers. Tests
 * inspect shown, or texts() by kind, afterwards.
 */
#include "ScriptedDialogs.h"

using namespace Qt::StringLiterals;

bool ScriptedDialogs::nextAnswer()
{
    // With nothing scripted, every question is answered OK / Yes.
    return answers.isEmpty() ? true : answers.dequeue();
}

QString ScriptedDialogs::nextText()
{
    return textAnswers.isEmpty() ? QString() : textAnswers.dequeue();
}

Dialogs::Answer ScriptedDialogs::MessageDlg(const QString &text, Type type, bool withCancel, Default defaultButton)
{
    shown.append({u"message"_s, text, type, defaultButton});
    // A box with only OK asks nothing, so no answer is consumed and the queue stays aligned with
    // real questions.
    if (!withCancel)
        return Answer::Ok;
    return nextAnswer() ? Answer::Ok : Answer::Cancel;
}

void ScriptedDialogs::notice(const QString &text)
{
    shown.append({u"notice"_s, text});
}

bool ScriptedDialogs::askYesNo(const QString &text, Default defaultButton)
{
    shown.append({u"yesno"_s, text, Type::Confirmation, defaultButton});
    // The hook runs after the entry is recorded and before an answer is taken, so it can inspect
    // the entry or queue answers.
    if (onQuestion)
        onQuestion();
    return nextAnswer();
}

Dialogs::Answer ScriptedDialogs::askYesNoCancel(const QString &text)
{
    shown.append({u"yesnocancel"_s, text, Type::Confirmation});
    return threeWayAnswers.isEmpty() ? Answer::Yes : threeWayAnswers.dequeue();
}

int ScriptedDialogs::choose(const QString &text, const QStringList &buttons, int defaultButton, int escapeButton)
{
    // Recorded as "yesno" so texts("yesno") covers these too; the default counts as Safe when it
    // is the escape button.
    Shown entry{u"yesno"_s, text, Type::Confirmation, defaultButton == escapeButton ? Default::Safe : Default::Proceed};
    entry.buttons = buttons;
    shown.append(entry);
    if (onQuestion)
        onQuestion();
    // A scripted label must match a button's text exactly; a mismatch is fatal, so a wrong script
    // fails at once.
    if (!choices.isEmpty()) {
        const QString label = choices.dequeue();
        const qsizetype index = buttons.indexOf(label);
        if (index < 0)
            qFatal("no button %s among %s", qPrintable(label), qPrintable(buttons.join(u'|')));
        return int(index);
    }
    // Fallback: Yes presses button 0, No presses the escape button.
    return nextAnswer() ? 0 : escapeButton;
}

void ScriptedDialogs::errorBox(const QString &text)
{
    shown.append({u"error"_s, text, Type::Error});
}

std::optional<QString> ScriptedDialogs::askText(const QString &caption, const QString &prompt, const QString &initial)
{
    // Text is stored as caption|prompt. Here an empty queued string comes back as an empty answer;
    // only an empty queue cancels.
    shown.append({u"input"_s, caption + u'|' + prompt, Type::Information, Default::Proceed, initial});
    if (textAnswers.isEmpty())
        return std::nullopt;
    return textAnswers.dequeue();
}

std::optional<QString> ScriptedDialogs::chooseItem(const QString &caption, const QString &prompt,
                                                   const QStringList &items, int current)
{
    // For a list, the initial field carries the items joined by newlines.
    Shown entry{u"choose"_s, caption + u'|' + prompt, Type::Information, Default::Proceed, items.join(u'\n')};
    entry.items = items;
    shown.append(entry);
    Q_UNUSED(current);
    const QString answer = nextText();
    // An empty answer or one that is not among the items cancels.
    if (answer.isEmpty() || !items.contains(answer))
        return std::nullopt;
    return answer;
}

QString ScriptedDialogs::chooseFolder(const QString &caption, const QString &)
{
    shown.append({u"folder"_s, caption});
    // An empty queue gives an empty path, as a cancelled picker would.
    return nextText();
}

QString ScriptedDialogs::chooseOpenFile(const QString &caption, const QString &, const QString &)
{
    shown.append({u"open"_s, caption});
    return nextText();
}

QString ScriptedDialogs::chooseSaveFile(const QString &caption, const QString &, const QString &)
{
    shown.append({u"save"_s, caption});
    return nextText();
}

QStringList ScriptedDialogs::texts() const
{
    // Texts come in the order they were shown, all kinds mixed.
    QStringList result;
    for (const Shown &entry : shown)
        result << entry.text;
    return result;
}

QStringList ScriptedDialogs::texts(const QString &kind) const
{
    QStringList result;
    for (const Shown &entry : shown) {
        if (entry.kind == kind)
            result << entry.text;
    }
    return result;
}
