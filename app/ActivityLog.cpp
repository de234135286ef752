#include "ActivityLog.h"

#include <QRegularExpression>

namespace ActivityLog {

QString stampedLine(const QDateTime& now, const QString& text) {
    // One event, one line: a driver's text with line breaks would otherwise split its event, and
    // the trimming, which drops one line at a time, would then drop half of it.
    QString oneLine = text;
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    oneLine.replace(lineBreaks, QStringLiteral(" "));
    return now.toString(QStringLiteral("MM-dd hh:mm")) + u'\uFF1A' + oneLine;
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
