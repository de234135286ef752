/*
 * Gives SQLite the functions Now, GetDate and DateDiff. registerAll() binds them to a connection,
 * and SQLite then calls the static callbacks while it runs a statement. DateDiff turns its two
 * date texts into seconds with parseDateTime() and has dateDiff() count boundaries between them;
 * the two Now names read the clock at each call.
 */
#include "SqliteFunctions.h"

#include "common/Clock.h"

#include <QDate>
#include <sqlite3.h>

namespace SqliteFunctions {
namespace {

// Division rounding down, where C++ rounds towards zero: -1 / 86400 is 0 with remainder -1, and
// the differing signs correct it to -1. Without this the units on both sides of zero would fall
// together.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reads exactly `digits` digits and moves `pos` past them. On failure `pos` may already have
// moved, so the caller has to give up rather than try another form.
bool readNumber(const QString& s, qsizetype& pos, int digits, int& out) {
    out = 0;
    for (int k = 0; k < digits; ++k) {
        if (pos >= s.size() || !s.at(pos).isDigit())
            return false;
        out = out * 10 + s.at(pos).digitValue();
        ++pos;
    }
    return true;
}

// Moves on only when the character matches, so it serves for optional separators as well.
bool expect(const QString& s, qsizetype& pos, QChar c) {
    if (pos < s.size() && s.at(pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

QString localNow(const Clock* clock) {
    const QDateTime now = clock ? clock->now() : QDateTime::currentDateTime();
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void nowFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    // The user data is the address of the caller's clock pointer, not the clock itself, so a clock
    // exchanged there later takes effect at the next call.
    const auto* const* clock = static_cast<const Clock* const*>(sqlite3_user_data(ctx));
    const QByteArray text = localNow(clock ? *clock : nullptr).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, because `text` dies when this function returns.
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

QString argText(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    // The bytes are counted after sqlite3_value_text(), since that call may convert the value and
    // change its length.
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void dateDiffFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // As usual in SQL, a NULL argument gives NULL; a text that is no date is an error of the
    // statement.
    for (int i = 0; i < 3; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    const QString unit = argText(argv[0]);
    const auto a = parseDateTime(argText(argv[1]));
    const auto b = parseDateTime(argText(argv[2]));
    if (!a || !b) {
        sqlite3_result_error(ctx, "DateDiff: argument is not a date", -1);
        return;
    }
    const auto d = dateDiff(unit, *a, *b);
    if (!d) {
        sqlite3_result_error(ctx, "DateDiff: unknown unit", -1);
        return;
    }
    sqlite3_result_int64(ctx, *d);
}

} // namespace

std::optional<qint64> parseDateTime(const QString& raw) {
    const QString s = raw.trimmed();
    qsizetype pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!readNumber(s, pos, 4, y) || !expect(s, pos, QLatin1Char('-')) ||
        !readNumber(s, pos, 2, mo) || !expect(s, pos, QLatin1Char('-')) ||
        !readNumber(s, pos, 2, d))
        return std::nullopt;
    if (pos < s.size()) {
        if (!expect(s, pos, QLatin1Char(' ')) && !expect(s, pos, QLatin1Char('T')))
            return std::nullopt;
        if (!readNumber(s, pos, 2, h) || !expect(s, pos, QLatin1Char(':')) ||
            !readNumber(s, pos, 2, mi))
            return std::nullopt;
        // Seconds may be left out and stay 0, but after a second colon two digits must follow.
        if (expect(s, pos, QLatin1Char(':')) && !readNumber(s, pos, 2, sec))
            return std::nullopt;
        if (expect(s, pos, QLatin1Char('.')))
            while (pos < s.size() && s.at(pos).isDigit())
                ++pos; // fractions never cross a second boundary of their own
        if (pos != s.size() || h > 23 || mi > 59 || sec > 59)
            return std::nullopt;
    }
    // QDate refuses days the calendar lacks, such as 2023-02-30.
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    // The day number times 86400 puts midnight on a multiple of 86400, and hours and minutes on
    // multiples of 3600 and 60. dateDiff() relies on this to find boundaries by division.
    return date.toJulianDay() * 86400 + h * 3600 + mi * 60 + sec;
}

std::optional<qint64> dateDiff(const QString& rawUnit, qint64 a, qint64 b) {
    const QString unit = rawUnit.trimmed().toLower();
    qint64 size = 0;
    if (unit == QLatin1String("s") || unit == QLatin1String("ss") ||
        unit == QLatin1String("second"))
        size = 1;
    else if (unit == QLatin1String("n") || unit == QLatin1String("mi") ||
             unit == QLatin1String("minute"))
        size = 60;
    else if (unit == QLatin1String("h") || unit == QLatin1String("hh") ||
             unit == QLatin1String("hour"))
        size = 3600;
    else if (unit == QLatin1String("d") || unit == QLatin1String("dd") ||
             unit == QLatin1String("day"))
        size = 86400;
    else
        return std::nullopt;
    // Counts boundaries, not elapsed time: from 10:59:59 to 11:00:00 is 1 hour (39600 / 3600 = 11
    // less 39599 / 3600 = 10), while 10:00:00 to 10:59:59 is 0. It is negative when b lies in an
    // earlier unit than a.
    return floorDiv(b, size) - floorDiv(a, size);
}

bool registerAll(sqlite3* db, const Clock* const* clock) {
    void* user = const_cast<const Clock**>(clock);
    const int flags = SQLITE_UTF8;
    // DateDiff alone is marked deterministic, as its result depends on nothing but its arguments;
    // the Now functions must not be, or SQLite could reuse an old time.
    return sqlite3_create_function_v2(db, "Now", 0, flags, user, nowFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "GetDate", 0, flags, user, nowFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "DateDiff", 3, flags | SQLITE_DETERMINISTIC, nullptr,
                                      dateDiffFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace SqliteFunctions
