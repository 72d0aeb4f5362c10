/*
 * Turns what the template page holds into TEMPLATE rows and passes numbering, save, delete and
 * list requests on to MessageStore. save checks the entry through recordToSave before any read. A
 * proposed code is then inserted, moving on to the next free code when it is taken. Any other code
 * is read first, to choose between update and insert. The list methods turn MessageStore's rows
 * into display lines through MessageContents::templateLines.
 */
#include "TemplateLibrary.h"

#include "MessageContents.h"

using namespace Qt::StringLiterals;

QString TemplateLibrary::kindKey(const TemplateEntry &entry)
{
    // Signatures are Key "2" whatever the check box says; content templates are "0" when internal
    // (社内) and "1" otherwise.
    if (entry.kind == TemplateKind::Signature)
        return u"2"_s;
    return entry.internal ? u"0"_s : u"1"_s;
}

std::optional<TemplateRecord> TemplateLibrary::recordToSave(const TemplateEntry &entry,
                                                            const std::optional<TemplateRecord> &stored)
{
    TemplateRecord record = stored.value_or(TemplateRecord{});
    // Only a new row takes its code and Key from the entry, so an update keeps the stored
    // template's kind even when the 社内 box was toggled since.
    if (!stored) {
        record.code = entry.code;
        record.key = kindKey(entry);
    }
    if (entry.kind == TemplateKind::Content) {
        if (entry.category.isEmpty() || entry.name.isEmpty() || entry.contentText.isEmpty())
            return std::nullopt;
        // Only the first two characters are kept as KU, which is what categoryLines and the page's
        // category matching compare against.
        record.ku = entry.category.left(2);
        record.memo = entry.contentText;
    } else if (entry.kind == TemplateKind::Signature) {
        if (entry.name.isEmpty() || entry.signatureText.isEmpty())
            return std::nullopt;
        // KU is left as stored, so it stays empty for a new signature.
        record.memo = entry.signatureText;
    } else {
        return std::nullopt;
    }
    record.naiyo = entry.name;
    record.submemo = entry.subject;
    return record;
}

TemplateLibrary::SaveResult TemplateLibrary::save(const TemplateEntry &entry)
{
    using Outcome = SaveResult::Outcome;
    // Nothing is read before the entry is known to be complete.
    if (!recordToSave(entry, TemplateRecord{}))
        return {Outcome::Incomplete, {}, {}};
    if (entry.proposed) {
        // A code another PC took meanwhile moves on to the next free one.
        std::optional<TemplateRecord> record = recordToSave(entry, std::nullopt);
        // record is engaged because the same entry passed the check above; insertNewTemplate may
        // rewrite record->code, which is why savedCode is read from the record.
        const DataResult inserted = m_messages.insertNewTemplate(*record);
        if (!inserted)
            return {Outcome::Failed, inserted.message, {}};
        return {Outcome::Saved, {}, record->code};
    }
    const std::optional<TemplateRecord> stored = m_messages.templateByCode(entry.code);
    // templateByCode gives no row both for an absent code and for a failed read, so lastError
    // tells them apart before an insert is chosen.
    if (!m_messages.lastError().isEmpty())
        return {Outcome::Failed, m_messages.lastError(), {}};
    const std::optional<TemplateRecord> record = recordToSave(entry, stored);
    const DataResult written = stored ? m_messages.updateTemplate(*record) : m_messages.insertTemplate(*record);
    if (!written)
        return {Outcome::Failed, written.message, {}};
    return {Outcome::Saved, {}, entry.code};
}

QString TemplateLibrary::nextFreeCode(TemplateKind kind)
{
    return m_messages.nextFreeTemplateCode(kind == TemplateKind::Content ? u"0"_s : u"1"_s);
}

DataResult TemplateLibrary::remove(const QString &codeText)
{
    // Only the first four characters are used, so text that begins with the code can be passed as
    // it is.
    return m_messages.deleteTemplate(codeText.left(4));
}

QStringList TemplateLibrary::contentLines()
{
    return MessageContents::templateLines(m_messages.contentTemplates());
}

QStringList TemplateLibrary::signatureLines()
{
    return MessageContents::templateLines(m_messages.templatesOfKind(u"2"_s));
}

QStringList TemplateLibrary::categoryLines(const QString &category)
{
    // Cut to two characters to match KU as recordToSave stores it.
    return MessageContents::templateLines(m_messages.templatesOfCategory(category.left(2)));
}

QStringList TemplateLibrary::categories()
{
    return m_messages.templateCategories();
}
