#pragma once

#include <QString>

// What the window title and the version box say about this program.
namespace ProgramInfo {

QString name();      // "Email 一括メール送信"
QString version();   // the build's project version, e.g. "17.10"
QString buildDate(); // the day the build was configured, yyyy-MM-dd

// "Email 一括メール送信 17.10（2026-12-14 ビルド）"
QString nameWithVersion();

} // namespace ProgramInfo
