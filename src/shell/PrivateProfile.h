#pragma once

#include <QString>
#include <QStringList>

// A Windows private-profile ("INI") file: "[section]" lines and "key=value" lines, CR LF,
// sections and keys matched without regard to case, nothing quoted or escaped on write.
// Every call reads or rewrites the whole file, so two copies of the program see each other's
// writes key by key; a write of the value a key already has leaves the file alone. Inside a Batch
// (the settings read at start, saved at close) the file is read once and written once at its end.
class PrivateProfile
{
public:
    // While a batch of a file is open, the file is read once and writes change the lines in memory
    // only; the last batch to end writes the file once (atomically).
    class Batch
    {
    public:
        explicit Batch(QString fileName);
        ~Batch(); // finishes the batch when finish() was not called; a failed write is then lost
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        // Ends this batch; false when it was the last and the file could not be written.
        bool finish();

    private:
        QString m_fileName;
        bool m_open = true;
    };

    explicit PrivateProfile(QString fileName) : m_fileName(std::move(fileName)) {}

    const QString &fileName() const { return m_fileName; }

    // The value with blanks around it and one pair of matching quotes dropped, cut to 2047
    // characters; nullopt-like: `found` is false when the section or key is absent.
    QString readValue(const QString &section, const QString &key, bool *found = nullptr) const;
    // Replaces the key's line, adds it at the end of its section, or appends the section.
    bool writeValue(const QString &section, const QString &key, const QString &value);

    // The values of a section in file order (the part after the first "=" of each line).
    QStringList sectionValues(const QString &section) const;
    // Replaces a whole section with these key/value pairs (appended when absent).
    bool replaceSection(const QString &section, const QList<std::pair<QString, QString>> &entries);

    static constexpr int maxValueLength = 2047;

private:
    struct Lines
    {
        QStringList lines;
        QByteArray byteOrderMark;
        bool unreadable = false; // the file exists but could not be read: never replace it
    };
    Lines load() const;
    bool save(const Lines &content) const;
    // Index of the section header line, or -1; `end` receives the index after its last line.
    static int findSection(const QStringList &lines, const QString &section, int *end);

    QString m_fileName;
};
