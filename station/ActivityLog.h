#pragma once

#include <QDateTime>
#include <QString>

/** The activity log's text rules, apart from the window that shows them. */
namespace ActivityLog {

/** Kept near this many characters: each append beyond it drops the oldest line. */
inline constexpr int MaxChars = 4096;

/** "MM-DD hh:mm" + "：" + text. */
QString stampedLine(const QDateTime& now, const QString& text);

/** The log text after appending one stamped line: CR LF + line, then at most one line dropped. */
QString append(const QString& current, const QString& stampedLine);

} // namespace ActivityLog
