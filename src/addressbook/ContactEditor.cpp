/*
 * Turns saves and deletes of the form into AddressBookStore calls and sorts the outcomes into
 * three kinds. Done, Refused (with one of the two Japanese messages, nothing written) or Failed
 * (the store's own error text).
 */
#include "ContactEditor.h"

using namespace Qt::StringLiterals;

QString ContactEditor::codeInUseMessage(const QString &code)
{
    return u"コード %1 は既に使われています。保存出来ません！！"_s.arg(code);
}

QString ContactEditor::codeMissingMessage(const QString &code)
{
    return u"コード %1 の連絡先は登録されていません！！"_s.arg(code);
}

namespace {

ContactEditor::Result fromData(const DataResult &result)
{
    if (result.ok)
        return {};
    return {ContactEditor::Result::Kind::Failed, result.message, {}};
}

ContactEditor::Result refused(const QString &message)
{
    return {ContactEditor::Result::Kind::Refused, message, {}};
}

} // namespace

ContactEditor::Result ContactEditor::save(const ContactForm &form, Mode mode, bool movable)
{
    // A read failure is told apart from an absent row only through lastError, because
    // contactByCode returns nullopt in both cases.
    const std::optional<ContactRecord> stored = m_book.contactByCode(form.code);
    if (!m_book.lastError().isEmpty())
        return {Result::Kind::Failed, m_book.lastError(), {}};
    Result result;
    // A movable entry skips the in-use refusal: insertNewContact may move the contact to the next
    // free code and writes that code back into record.
    if (mode == Mode::Entry && movable) {
        ContactRecord record = form.toRecord();
        result = fromData(m_book.insertNewContact(record));
        result.savedCode = record.tcode;
        return result;
    }
    if (mode == Mode::Entry) {
        if (stored)
            return refused(codeInUseMessage(form.code));
        result = fromData(m_book.insertContact(form.toRecord()));
    } else {
        if (!stored)
            return refused(codeMissingMessage(form.code));
        // The form has no team fields, so the update keeps the stored row's teams.
        result = fromData(m_book.updateContact(form.toRecord(stored->teams)));
    }
    result.savedCode = form.code;
    return result;
}

ContactEditor::Result ContactEditor::remove(const QString &code)
{
    const DataResult result = m_book.deleteContact(code);
    // Zero deleted rows means no contact had the code, which is reported as a refusal rather than
    // success.
    if (result.ok && result.rows == 0)
        return refused(codeMissingMessage(code));
    return fromData(result);
}
