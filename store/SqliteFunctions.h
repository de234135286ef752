#pragma once

#include <QString>
#include <optional>

class Clock;
struct sqlite3;

/**
 * The date functions the dispatcher's statements call, registered on every SQLite connection:
 * Now() and GetDate() give the local time as 'YYYY-MM-DD hh:mm:ss'; DateDiff(unit, a, b) counts
 * the unit boundaries crossed from a to b, as Access and SQL Server do.
 */
namespace SqliteFunctions {

/** `clock` (may be null: the system clock) must outlive the connection. */
bool registerAll(sqlite3* db, const Clock* const* clock);

/** Seconds since a fixed day for 'YYYY-MM-DD', 'YYYY-MM-DD hh:mm[:ss[.fff]]' (or 'T'). */
std::optional<qint64> parseDateTime(const QString& text);

/** Boundaries of `unit` crossed from a to b; null for an unknown unit. */
std::optional<qint64> dateDiff(const QString& unit, qint64 a, qint64 b);

} // namespace SqliteFunctions
