#pragma once

#include "AddressBookStore.h"
#include "ContactForm.h"

// Saving and deleting the contact the form shows, with the refusals the page reports.
class ContactEditor
{
public:
    enum class Mode
    {
        Browse, // the form shows a stored contact; saving updates it
        Entry,  // the form holds a new contact; saving adds it
    };

    struct Result
    {
        enum class Kind
        {
            Done,
            Refused, // nothing written: the code is in use, or not stored
            Failed,  // the database's own error
        };
        Kind kind = Kind::Done;
        QString message;
        QString savedCode; // the code the contact was saved under

        bool ok() const { return kind == Kind::Done; }
    };

    explicit ContactEditor(Database &data) : m_book(data) {}

    // Writes the form: a new row in entry mode, the row of the form's code in browse mode.
    // Refused (nothing written) when entry mode meets a code in use or browse mode a code not stored.
    // A code the program proposed (movable) is not refused in entry mode: when another PC took it
    // meanwhile, the contact goes to the next free code, named in savedCode.
    Result save(const ContactForm &form, Mode mode, bool movable = false);
    // Deletes the contact of code; refused when no contact has it.
    Result remove(const QString &code);

    static QString codeInUseMessage(const QString &code);
    static QString codeMissingMessage(const QString &code);

private:
    AddressBookStore m_book;
};
