#pragma once

#include "Database.h"

#include <QStringList>

#include <optional>
#include <vector>

// The stored messages (NAIYO) and the templates and signatures (TEMPLATE) on either engine.
class MessageStore
{
public:
    explicit MessageStore(Database &database) : database(database) {}

    QString lastError() const { return database.lastError(); }

    // --- message contents (NAIYO)
    std::optional<ContentRecord> contentByCode(const QString &code);
    bool contentExists(const QString &code);
    DataResult insertContent(const ContentRecord &content);
    DataResult updateContent(const ContentRecord &content);
    DataResult deleteContent(const QString &code);
    // A new content at its code or, when another PC took it a moment ago, at the next free code (set in
    // content.ncode); fails only when no code is free.
    DataResult insertNewContent(ContentRecord &content);
    QString nextFreeContentCode(int start = 1);                        // "001".."999", empty when none is free
    std::optional<ContentRecord> contentByTitle(const QString &title); // first by Ncode
    std::vector<ContentTitle> contentTitles();
    QString firstContentCode();
    QString lastContentCode();
    QString nextContentCode(const QString &code);
    QString previousContentCode(const QString &code);
    // The statement that empties NAIYO, for a reset that empties several areas in one transaction.
    static QString deleteAllContentsStatement();

    // --- templates and signatures (TEMPLATE)
    std::optional<TemplateRecord> templateByCode(const QString &code);
    DataResult insertTemplate(const TemplateRecord &record);
    DataResult updateTemplate(const TemplateRecord &record);
    DataResult deleteTemplate(const QString &code);
    // The same as insertNewContent for a template (record.code set to the code saved).
    DataResult insertNewTemplate(TemplateRecord &record);
    std::vector<TemplateRecord> templatesOfKind(const QString &key);    // code, naiyo
    std::vector<TemplateRecord> templatesOfCategory(const QString &ku); // code, naiyo, ku
    std::vector<TemplateRecord> contentTemplates();                     // Key "0" or "1", all fields
    QString nextFreeTemplateCode(const QString &prefix);                // prefix + "001".."999", empty when none
    // The distinct categories (KU) of the stored templates, in text order, empty ones left out.
    QStringList templateCategories();

private:
    std::vector<TemplateRecord> templates(const QString &sql, const QVariantList &values);

    Database &database;
};
