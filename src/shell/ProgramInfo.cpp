/*
 * Builds the title and version texts; the version and build date come from the
 * EMAIL_PROGRAM_VERSION and EMAIL_BUILD_DATE string macros set at build time.
 */
#include "ProgramInfo.h"

using namespace Qt::StringLiterals;

namespace ProgramInfo {

QString name()
{
    return u"Email 一括メール送信"_s;
}

QString version()
{
    return QStringLiteral(EMAIL_PROGRAM_VERSION);
}

QString buildDate()
{
    return QStringLiteral(EMAIL_BUILD_DATE);
}

QString nameWithVersion()
{
    return u"%1 %2（%3 ビルド）"_s.arg(name(), version(), buildDate());
}

} // namespace ProgramInfo
