#include "ActivityLog.h"

#include <QRegularExpression>

namespace ActivityLog {

namespace {

/** The stamp of `now`, formatted once a minute: the send pass logs a line per row, and the
 *  format string took more time than the rest of the line. */
QString stampOf(const QDateTime& now) {
    struct Minute {
        QDate date;
        int hour = -1;
        int minute = -1;
        QString stamp;
    };
    static thread_local Minute last;
    const QDate date = now.date();
    const QTime time = now.time();
    if (date != last.date || time.hour() != last.hour || time.minute() != last.minute)
        last = {date, time.hour(), time.minute(), now.toString(QStringLiteral("MM-dd hh:mm"))};
    return last.stamp;
}

} // namespace

QString stampedLine(const QDateTime& now, const QString& text) {
    // One event, one line: a driver's text with line breaks would otherwise split its event, and
    // the trimming, which drops one line at a time, would then drop half of it.
    const QString stamp = stampOf(now);
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return stamp + u'\uFF1A' + text; // the usual case, without the expression's cost
    QString oneLine = text;
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    oneLine.replace(lineBreaks, QStringLiteral(" "));
    return stamp + u'\uFF1A' + oneLine;
}

QString append(const QString& current, const QString& stampedLine) {
    const QString crlf = QStringLiteral("\r\n");
    if (current.size() + crlf.size() + stampedLine.size() <= MaxChars)
        return current + crlf + stampedLine;
    // Over the limit the oldest line goes with its CR LF: the first CR LF of the joined text,
    // the appended one when the current text holds none. Built in one copy, since this runs for
    // every line of the send pass.
    qsizetype first = current.indexOf(crlf);
    if (first < 0)
        first = current.size();
    const qsizetype drop = first + crlf.size();
    if (drop > current.size())
        return stampedLine;
    return QStringView(current).mid(drop) + crlf + stampedLine;
}

} // namespace ActivityLog
