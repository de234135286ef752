#include "ActivityLog.h"

namespace ActivityLog {

QString stampedLine(const QDateTime& now, const QString& text) {
    return now.toString(QStringLiteral("MM-dd hh:mm")) + u'\uFF1A' + text;
}

QString append(const QString& current, const QString& stampedLine) {
    QString s = current + QStringLiteral("\r\n") + stampedLine;
    qsizetype n = s.size();
    if (n > MaxChars) {
        // 1-based position of the first CR LF (0 if none), plus one: the oldest line and its CR LF.
        const qsizetype p = (s.indexOf(QStringLiteral("\r\n")) + 1) + 1;
        n -= p;
        s = s.right(n);
    }
    return s;
}

} // namespace ActivityLog
