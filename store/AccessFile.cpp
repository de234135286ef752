/*
 * Decides whether the embedded SQLite engine or an ODBC driver serves a connection string that
 * names the Access driver. Connection::Open calls embeddedFile, which returns null unless that
 * driver is named and not registered; otherwise contentOf classifies the file by its first bytes,
 * and the path is returned or a DbError thrown. engineNote goes by the same checks but words the
 * outcome for display. withQuotedDates adapts the SQL that Connection::run executes on such a
 * file. Nothing is cached, so a newly registered driver or a changed file is seen at the next
 * call.
 */
#include "AccessFile.h"

#include "DbError.h"
#include "ProgramPaths.h"
#include "RegularFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <odbcinst.h>
#include <vector>

namespace AccessFile {

namespace {

bool namesAccessDriver(const QList<ConnectionStringItem>& items) {
    // A string without a Driver item yields an empty name here, which never matches; case and
    // outer blanks do not matter.
    const QString driver =
        ConnectionString::find(items, {QStringLiteral("Driver")}).value_or(QString()).trimmed();
    return driver.compare(QLatin1String(DriverName), Qt::CaseInsensitive) == 0;
}

QString accessRefusal(const QString& path) {
    return QStringLiteral("The file ") + path +
           QStringLiteral(" is a Microsoft Access database, and no ODBC driver named \"") +
           QLatin1String(DriverName) +
           QStringLiteral("\" is registered on this machine (odbcinst -q -d lists none): an Access "
                          "ODBC driver is needed to open it. Or choose \"其它\" in the database "
                          "settings (DBType=Other) with another database, such as "
                          "Driver=SQLite3;Database=sms.db. The file was not changed.");
}

QString otherRefusal(const QString& path) {
    return QStringLiteral("The file ") + path +
           QStringLiteral(" is neither an SQLite database nor empty, so the embedded engine that "
                          "serves the Microsoft Access kind on this machine does not open it: "
                          "name another file, or choose \"其它\" in the database settings "
                          "(DBType=Other). The file was not changed.");
}

// contentOf reports only that the open failed, so the file is opened a second time, read-only, to
// get the system's reason for the message.
QString unreadableRefusal(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QStringLiteral("The file ") + path + QStringLiteral(" cannot be read (") +
           file.errorString() +
           QStringLiteral("): the station's user needs to read and write it. The file was not "
                          "changed.");
}

} // namespace

bool driverRegistered() {
    // SQLGetInstalledDrivers gives NUL-separated names ending in a second NUL.
    std::vector<char> names(64 * 1024, '\0');
    WORD used = 0;
    // The size goes in as a 16-bit WORD: 65536 - 1 = 65535 just fits, where 65536 would wrap to 0.
    // The byte held back stays NUL and so ends the list. A failed call counts as "not registered",
    // which sends the Access kind to the embedded engine.
    if (!SQLGetInstalledDrivers(names.data(), static_cast<WORD>(names.size() - 1), &used))
        return false;
    const QLatin1String wanted(DriverName);
    // Each step skips one name and its NUL; the empty name at the end of the list stops the loop.
    for (const char* p = names.data(); *p && p < names.data() + names.size(); p += qstrlen(p) + 1)
        if (QString::fromLocal8Bit(p).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

Content contentOf(const QString& path) {
    // A FIFO would hold the reading of its first bytes for good.
    if (!RegularFile::irregularKind(path).isEmpty())
        return Content::Other;
    const QFileInfo info(path);
    if (!info.exists())
        return Content::Missing;
    // Missing and Empty are settled before the open below, so Unreadable means a file that exists
    // and has content but cannot be opened.
    if (info.isFile() && info.size() == 0)
        return Content::Empty;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Content::Unreadable;
    const QByteArray head = file.read(32);
    // The literal's explicit NUL belongs to the comparison: 15 characters and the NUL make the 16
    // bytes of SQLite's file header.
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return Content::SQLite;
    // Jet 3/4 files (.mdb) and ACE files (.accdb) name their engine from the fifth byte on.
    const QByteArray engine = head.mid(4, 15);
    // Both names are 15 bytes long and start at offset 4, so they end within the 32 bytes read. A
    // shorter file gives a shorter piece, matches neither and falls through to Other.
    if (engine == "Standard Jet DB" || engine == "Standard ACE DB")
        return Content::Access;
    return Content::Other;
}

std::optional<QString> embeddedFile(const QList<ConnectionStringItem>& items,
                                    const QString& programFolder) {
    // The driver name is tested first, so strings of other kinds do not cost a look at the
    // installed drivers.
    if (!namesAccessDriver(items) || driverRegistered())
        return std::nullopt;
    const QString name =
        ConnectionString::find(items, {QStringLiteral("DBQ")}).value_or(QString()).trimmed();
    if (name.isEmpty())
        throw DbError(QStringLiteral("The Microsoft Access connection string names no file "
                                     "(DBQ=)."));
    const QString path = ProgramPaths::resolve(name, programFolder);
    // A missing or empty file is accepted because the embedded engine can start a new store there.
    // Everything else that lacks the SQLite header ends in a throw, so a caller holding a path may
    // open it for writing.
    switch (contentOf(path)) {
    case Content::Missing:
    case Content::Empty:
    case Content::SQLite:
        return path;
    case Content::Access:
        throw DbError(accessRefusal(path));
    case Content::Unreadable:
        throw DbError(unreadableRefusal(path));
    case Content::Other:
        break;
    }
    throw DbError(otherRefusal(path));
}

QString engineNote(const QString& file, const QString& programFolder) {
    if (driverRegistered())
        return QStringLiteral("本机已注册ODBC驱动程序“") + QLatin1String(DriverName) +
               QStringLiteral("”：此文件由该驱动程序打开。");
    const QString name = file.trimmed();
    // An empty file box is treated as a missing file and gets the default text, while embeddedFile
    // throws for an empty DBQ.
    switch (name.isEmpty() ? Content::Missing
                           : contentOf(ProgramPaths::resolve(name, programFolder))) {
    case Content::Access:
        return QStringLiteral("此文件是Microsoft Access数据库，本机没有Access "
                              "ODBC驱动程序，无法打开：请安装Access ODBC驱动程序，"
                              "或选择“其它”并使用另一个数据库。");
    case Content::Unreadable:
        return QStringLiteral("无法读取此文件：请让运行本程序的用户可以读写它。");
    case Content::Other:
        return QStringLiteral("此文件既不是SQLite数据库也不是空文件，内置的SQLite引擎不会打开"
                              "它：请另选文件，或选择“其它”。");
    // Stands for Missing, Empty and SQLite, the same three kinds that embeddedFile accepts; a new
    // Content value would land here too.
    default:
        return QStringLiteral("本机没有Access ODBC驱动程序：此文件由内置的SQLite引擎打开；"
                              "文件不存在或为空时，第一次连接即创建数据表MTSMS、MTSMS_HIS和"
                              "MOSMS。");
    }
}

// Makes one pass from left to right, copying everything but the date literals: t>#12:30# becomes
// t>'12:30', while '#12:30#' inside quotes stays as it is.
QString withQuotedDates(const QString& sql) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text or name is copied whole; a doubled quote stays inside it.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote leaves j at n; mid() then stops at the end of the text and the
            // outer loop finishes.
            out += sql.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('#')) {
            const qsizetype close = sql.indexOf(QLatin1Char('#'), i + 1);
            // False both when no second '#' follows (close is -1) and when the two stand side by
            // side with nothing between them.
            bool date = close > i + 1;
            for (qsizetype k = i + 1; date && k < close; ++k) {
                const QChar d = sql.at(k);
                // Only our own 'YYYY-MM-DD[ hh:mm:ss]' shape: a text compares like it.
                date = d.isDigit() || d == QLatin1Char('-') || d == QLatin1Char(':') ||
                       d == QLatin1Char(' ');
            }
            if (date) {
                out += QLatin1Char('\'') + sql.mid(i + 1, close - i - 1) + QLatin1Char('\'');
                i = close + 1;
                continue;
            }
        }
        // A '#' that opens no date is copied alone, and the scan resumes right behind it, so the
        // '#' that closed the failed attempt may still open a date: #b#12:30# becomes #b'12:30'.
        out += c;
        ++i;
    }
    return out;
}

} // namespace AccessFile
