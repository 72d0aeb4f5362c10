#pragma once

#include <QString>

#include <stdexcept>

// An error that ends the running user action and is shown in the error box with its own text.
// Thrown only below a handler guard (see Dialogs::guard), never through the event loop.
class ActionError : public std::runtime_error
{
public:
    explicit ActionError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};
