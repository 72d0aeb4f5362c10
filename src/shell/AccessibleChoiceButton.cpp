#include "AccessibleChoiceButton.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QRadioButton>

namespace {

class AccessibleChoiceButton final : public QAccessibleWidget
{
public:
    AccessibleChoiceButton(QAbstractButton *button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            // Qt names a button without a name of its own after the group box it sits in, so every
            // choice in a box would be read out alike: its own text comes before that.
            QString name = button()->accessibleName();
            if (name.isEmpty())
                name = button()->text();
            if (name.isEmpty())
                name = QAccessibleWidget::text(kind);
            return name.remove(u'&');
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList{toggleAction()} : QStringList();
    }

    // Clicked a moment later, so that a question the click asks does not hold up the caller.
    void doAction(const QString &action) override
    {
        if (button()->isEnabled() && (action == toggleAction() || action == pressAction()))
            button()->animateClick();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *choiceButtonFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QRadioButton"))
        return new AccessibleChoiceButton(static_cast<QRadioButton *>(object), QAccessible::RadioButton);
    if (className == QLatin1String("QCheckBox"))
        return new AccessibleChoiceButton(static_cast<QCheckBox *>(object), QAccessible::CheckBox);
    return nullptr;
}

} // namespace

void installAccessibleChoiceButtons()
{
    QAccessible::installFactory(choiceButtonFactory);
}
