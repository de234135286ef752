#pragma once

#include "ConnectionString.h"

#include <QList>
#include <QString>
#include <optional>

/**
 * The Access kind's file on a machine without Jet. Where no ODBC driver of the Access kind's name
 * is registered, its file is the embedded SQLite store (created with the bundled tables at the
 * first connection); where one is registered, the string goes to ODBC unchanged. A real Access
 * file is never handed to SQLite: it is refused before anything opens it for writing.
 */
namespace AccessFile {

/** The driver the Access kind's connection string names. */
inline constexpr char DriverName[] = "Microsoft Access Driver (*.MDB)";

/** True where unixODBC lists a driver of that name (odbcinst.ini; ODBCSYSINI/ODBCINSTINI). */
bool driverRegistered();

/** What the first bytes of a file say it is; read-only, nothing is created. */
enum class Content { Missing, Empty, SQLite, Access, Unreadable, Other };
Content contentOf(const QString& path);

/**
 * For a string that names the Access driver while none is registered: the file the embedded
 * engine opens (its DBQ, resolved). Null for every other string, which keeps its own road.
 * Throws DbError, naming the file, when the file is a real Access database or holds neither
 * SQLite nor nothing, or cannot be read; the file is only read for that.
 */
std::optional<QString> embeddedFile(const QList<ConnectionStringItem>& items,
                                    const QString& programFolder);

/** The tooltip of the dialog's file box: which engine opens `file` on this machine. */
QString engineNote(const QString& file, const QString& programFolder);

/**
 * Access writes dates between '#' signs, which SQLite cannot parse: each #...# outside a quoted
 * text becomes the same date as a quoted text, which the store's date texts compare with.
 */
QString withQuotedDates(const QString& sql);

} // namespace AccessFile
