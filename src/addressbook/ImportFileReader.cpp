/*
 * Works out what a chosen file is from its first 4 KiB and, for zip files, its entry names, then
 * hands it to SpreadsheetReader, VCardReader or TextTableReader, or refuses it with a message.
 * read() opens the file, rejects it above MaxFileBytes and sniffs a peeked head, so the later
 * readAll still starts at byte zero. It returns a Result whose status is Read, Failed or
 * Cancelled. readBytes() takes the same path with no file and no zip entries, and ImportFileJob
 * runs read() as a Job and keeps its Result.
 */
#include "ImportFileReader.h"

#include "ImportColumns.h"
#include "SpreadsheetReader.h"
#include "TextTableReader.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

using namespace Qt::StringLiterals;

namespace ImportFileReader {

namespace {

// Lists a zip's entry names by path, or none when libzip cannot open it; at most 10000 names are
// taken, nameless entries are skipped, and the archive is discarded since nothing is written.
QStringList zipEntries(const QString &fileName)
{
    QStringList names;
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return names;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count && i < 10000; ++i) {
        if (const char *name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            names << QString::fromUtf8(name);
    }
    zip_discard(zip);
    return names;
}

// Control characters that text never holds: NUL and the C0 codes other than TAB, LF, CR, FF, ESC
// (ISO-2022-JP), SUB (an old end of file).
bool looksBinary(const QByteArray &head)
{
    // Any NUL settles it at once; otherwise the other control codes must be both more than 1% of
    // the head and more than two, so a 4096-byte head needs at least 41 and a stray one or two is
    // tolerated.
    qsizetype odd = 0;
    for (const char b : head) {
        const auto c = static_cast<unsigned char>(b);
        if (c == 0)
            return true;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B && c != 0x1A)
            ++odd;
    }
    return odd * 100 > head.size() * 1 && odd > 2;
}

bool isUtf16(const QByteArray &head)
{
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true;
    // Without a mark: zeros in every other byte of ASCII text.
    const qsizetype n = std::min<qsizetype>(head.size(), 4096) & ~qsizetype(1);
    // n is the head size capped at 4096 and rounded down to even so every pair is complete; under
    // 4 bytes shows no pattern.
    if (n < 4)
        return false;
    qsizetype even = 0, odd = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        even += head.at(i) == 0;
        odd += head.at(i + 1) == 0;
    }
    // One parity must be zero in at least 30% of the pairs while the other has no zero at all:
    // with n = 4096 there are 2048 pairs, so zeros at odd offsets (little-endian ASCII) need
    // odd*10 >= 6144, that is 615.
    return (odd * 10 >= n / 2 * 3 && even == 0) || (even * 10 >= n / 2 * 3 && odd == 0);
}

QString advice(const QString &fileName, const QString &what)
{
    return u"「%1」は%2で、連絡先の表ではないため読めません！\n"
           "住所録を CSV（カンマ区切り）か Excel ブック（.xlsx・.xls）か vCard（.vcf）で保存したファイルを選んでください。"_s
               .arg(fileName, what);
}

QString nameOf(const QString &fileName)
{
    return QFileInfo(fileName).fileName();
}

// A spreadsheet or vCard under a .csv (or .txt) name: read by what it is, and said so.
void noteMisnamed(ImportTable &table, const QString &fileName, Kind kind)
{
    // Only spreadsheets are checked: an Xlsx under a suffix other than xlsx or xlsm, or an Xls not
    // named xls; a workbook saved as list.csv gets a warning naming csv and table.format.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const bool xlsxName = suffix == u"xlsx"_s || suffix == u"xlsm"_s;
    if ((kind == Kind::Xlsx && !xlsxName) || (kind == Kind::Xls && suffix != u"xls"_s))
        table.warnings << u"ファイル名は「.%1」ですが、中身は %2 でした。%2 として読みました。"_s.arg(suffix,
                                                                                                      table.format);
}

Result failed(const QString &message)
{
    Result result;
    result.status = Result::Status::Failed;
    result.message = message;
    return result;
}

Result readText(const QByteArray &bytes, const QString &displayName, JobContext *context)
{
    Result result;
    // vCard is tried first, so a vCard never reaches the table reader; one with no complete card
    // is Failed rather than an empty Read.
    if (VCardReader::looksLikeVCard(bytes)) {
        result.kind = Kind::VCard;
        result.cards = VCardReader::parse(bytes);
        if (result.cards.cards.empty())
            return failed(u"「%1」に連絡先（BEGIN:VCARD から END:VCARD まで）がありません！\n"
                          "電話やメールソフトから vCard を書き出し直してから読み直してください。"_s.arg(displayName));
        return result;
    }
    result.kind = Kind::Text;
    QString message;
    // TextTableReader fills result.table, and on failure message, which follows the file-name
    // line.
    switch (TextTableReader::read(bytes, result.table, &message, context)) {
    case TextTableReader::Outcome::Read:
        break;
    case TextTableReader::Outcome::Cancelled:
        result.status = Result::Status::Cancelled;
        return result;
    case TextTableReader::Outcome::Failed:
        return failed(u"「%1」を読めません！\n"_s.arg(displayName) + message);
    }
    return result;
}

} // namespace

Sniffed sniff(const QByteArray &head, const QStringList &entries)
{
    const auto refused = [](const QString &what) { return Sniffed{Kind::Refused, what}; };
    // Zip containers are told apart by their entries in this order: any workbook.xml under xl/,
    // the OpenDocument mimetype in the head, then Word and PowerPoint parts; any other zip is
    // refused as an archive, as is every zip given no entries.
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        const auto has = [&](const QString &name) { return entries.contains(name, Qt::CaseInsensitive); };
        if (has(u"xl/workbook.xml"_s) || std::any_of(entries.cbegin(), entries.cend(), [](const QString &e) {
                return e.startsWith(u"xl/"_s, Qt::CaseInsensitive) &&
                       e.endsWith(u"workbook.xml"_s, Qt::CaseInsensitive);
            }))
            return {Kind::Xlsx, {}};
        if (head.contains("mimetypeapplication/vnd.oasis.opendocument.spreadsheet"))
            return refused(u"OpenDocument の表計算ファイル（.ods）"_s);
        if (has(u"word/document.xml"_s))
            return refused(u"Word の文書（.docx）"_s);
        if (has(u"ppt/presentation.xml"_s))
            return refused(u"PowerPoint のファイル（.pptx）"_s);
        if (head.contains("mimetypeapplication/vnd.oasis.opendocument"))
            return refused(u"OpenDocument の文書"_s);
        return refused(u"ZIP 圧縮ファイル"_s);
    }
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return {Kind::Xls, {}};
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return refused(u"PNG 画像"_s);
    if (head.startsWith("\xFF\xD8\xFF"))
        return refused(u"JPEG 画像"_s);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return refused(u"GIF 画像"_s);
    if (head.startsWith("%PDF"))
        return refused(u"PDF 文書"_s);
    if (head.startsWith("\x7F"
                        "ELF"))
        return refused(u"プログラム"_s);
    if (head.size() > 7 && (head.mid(2, 5) == "-lh5-" || head.mid(2, 5) == "-lh6-" || head.mid(2, 5) == "-lh7-" ||
                            head.mid(2, 5) == "-lh0-"))
        return refused(u"LZH 圧縮ファイル"_s);
    if (head.startsWith("\x1F\x8B"))
        return refused(u"gzip 圧縮ファイル"_s);
    if (head.startsWith("Rar!"))
        return refused(u"RAR 圧縮ファイル"_s);
    if (head.startsWith("7z\xBC\xAF\x27\x1C"))
        return refused(u"7-Zip 圧縮ファイル"_s);
    if (head.startsWith("SQLite format 3"))
        return refused(u"SQLite のデータベース"_s);
    // UTF-16 text of ASCII characters is full of zero bytes, which looksBinary would call binary
    // at the first NUL, so it is ruled out first.
    if (!isUtf16(head) && looksBinary(head))
        return refused(u"テキストではないファイル（バイナリ）"_s);
    return {Kind::Text, {}};
}

Sniffed sniffFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {Kind::Text, {}}; // read() says why it cannot be opened
    const QByteArray head = file.read(4096);
    // Entries are listed, opening the file again by name, only when the head starts with PK,
    // shared by both zip signatures.
    return sniff(head, head.startsWith("PK") ? zipEntries(fileName) : QStringList());
}

QStringList sheetNames(const QString &fileName)
{
    const Sniffed sniffed = sniffFile(fileName);
    if (sniffed.kind != Kind::Xlsx && sniffed.kind != Kind::Xls)
        return {};
    SpreadsheetReader reader;
    if (!reader.open(fileName,
                     sniffed.kind == Kind::Xlsx ? SpreadsheetReader::Kind::Xlsx : SpreadsheetReader::Kind::Xls))
        return {};
    return reader.sheetNames();
}

Result read(const QString &fileName, int sheet, JobContext *context)
{
    const QString name = nameOf(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return failed(
            u"「%1」を開けません！ ファイルがあるか、ほかのソフトが使っていないか確かめてください。\n%2"_s.arg(
                name, file.errorString()));
    // The size check comes before any read; a 300 MiB file is reported as 300 MB by integer
    // division by 1 MiB.
    if (file.size() > MaxFileBytes)
        return failed(
            u"「%1」は大きすぎます（%2 MB）！ 連絡先の表ではないファイルのようです。住所録のファイルを選んでください。"_s
                .arg(name)
                .arg(file.size() / (1024 * 1024)));
    // peek leaves the position at zero, so readAll below returns the whole file.
    const QByteArray head = file.peek(4096);
    const Sniffed sniffed = sniff(head, head.startsWith("PK") ? zipEntries(fileName) : QStringList());
    if (sniffed.kind == Kind::Refused)
        return failed(advice(name, sniffed.what));
    if (sniffed.kind == Kind::Xlsx || sniffed.kind == Kind::Xls) {
        file.close();
        Result result;
        result.kind = sniffed.kind;
        SpreadsheetReader reader;
        if (!reader.open(fileName,
                         sniffed.kind == Kind::Xlsx ? SpreadsheetReader::Kind::Xlsx : SpreadsheetReader::Kind::Xls))
            return failed(u"「%1」を読めません！\n"_s.arg(name) + reader.message());
        const auto known = [](const QString &cell) {
            return ImportColumns::fieldOfHeading(cell) != ImportField::Unread;
        };
        if (!reader.readSheet(sheet, result.table, context, known)) {
            // A false readSheet with no message is taken as cancellation; with a message it is a
            // failure.
            if (reader.message().isEmpty()) {
                result.status = Result::Status::Cancelled;
                return result;
            }
            return failed(u"「%1」を読めません！\n"_s.arg(name) + reader.message());
        }
        // Runs after readSheet, since the warning quotes table.format.
        noteMisnamed(result.table, fileName, sniffed.kind);
        return result;
    }
    if (context)
        context->progress(0, file.size(), u"読込み中"_s);
    const QByteArray bytes = file.readAll();
    // A cancel during readAll is noticed only after it, before the text is parsed.
    if (context && context->cancelled()) {
        Result result;
        result.status = Result::Status::Cancelled;
        return result;
    }
    return readText(bytes, name, context);
}

Result readBytes(const QByteArray &bytes, const QString &displayName, JobContext *context)
{
    // With no zip entries only the Xls signature can mark a workbook here, and an Excel result is
    // refused so that it is read by file name.
    const Sniffed sniffed = sniff(bytes.left(4096));
    if (sniffed.kind == Kind::Refused)
        return failed(advice(displayName, sniffed.what));
    if (sniffed.kind == Kind::Xlsx || sniffed.kind == Kind::Xls)
        return failed(u"「%1」は Excel ブックです。ファイルとして選んでください。"_s.arg(displayName));
    return readText(bytes, displayName, context);
}

} // namespace ImportFileReader

JobResult ImportFileJob::run(JobContext &context)
{
    // The whole Result stays in m_result for result(); a Failed status passes its message into the
    // JobResult.
    m_result = ImportFileReader::read(m_fileName, m_sheet, &context);
    switch (m_result.status) {
    case ImportFileReader::Result::Status::Read:
        return JobResult::done();
    case ImportFileReader::Result::Status::Cancelled:
        return JobResult::cancelled();
    case ImportFileReader::Result::Status::Failed:
        break;
    }
    return JobResult::failed(m_result.message);
}
