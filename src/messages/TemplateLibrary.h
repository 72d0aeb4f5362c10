#pragma once

#include "DataRecords.h"
#include "MessageStore.h"

#include <QStringList>

#include <optional>

// Which kind the template page is editing ("内容" / "署名"); neither at start.
enum class TemplateKind
{
    None,
    Content,
    Signature,
};

// What the template page holds when "保存" is pressed.
struct TemplateEntry
{
    TemplateKind kind = TemplateKind::None;
    QString code;          // Edit8
    QString category;      // ComboBox6
    QString name;          // ComboBox4
    QString subject;       // Edit9
    QString contentText;   // Memo4
    QString signatureText; // Memo5
    bool internal = false; // CheckBox3 checked: 社内
    bool proposed = false; // the code is the one 新規登録 proposed: a new row, moved on when taken meanwhile
};

// Content and signature templates: numbering, save, delete and the lists of the template page.
class TemplateLibrary
{
public:
    struct SaveResult
    {
        enum class Outcome
        {
            Saved,
            Incomplete, // a required entry is missing: nothing written, nothing said
            Failed,     // the database's own error
        };
        Outcome outcome = Outcome::Saved;
        QString message;
        QString savedCode; // the code the template was saved under
    };

    explicit TemplateLibrary(Database &data) : m_messages(data) {}

    // The row to write for entry, or nothing when a required entry is missing. A stored template
    // keeps its kind (Key), and a signature keeps its category.
    static std::optional<TemplateRecord> recordToSave(const TemplateEntry &entry,
                                                      const std::optional<TemplateRecord> &stored);
    static QString kindKey(const TemplateEntry &entry);

    SaveResult save(const TemplateEntry &entry);
    // The first free number while kind is chosen: "0nnn" for contents, "1nnn" otherwise.
    // Empty when all 999 are taken; a read failure leaves the database's lastError().
    QString nextFreeCode(TemplateKind kind);
    // Deletes the template whose code is the first four characters of codeText (none: nothing).
    DataResult remove(const QString &codeText);

    QStringList contentLines();   // Key "0" or "1"
    QStringList signatureLines(); // Key "2"
    QStringList categoryLines(const QString &category);
    QStringList categories();

private:
    MessageStore m_messages;
};
