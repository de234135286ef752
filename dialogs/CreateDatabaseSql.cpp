/*
 * Builds the SQL text that creates a database beside the server's own master file. DataFolderOf
 * cuts the folder out of master's path, and CreateDatabaseStatement puts it before the new name
 * for both files.
 */
#include "CreateDatabaseSql.h"

namespace {

QString bracketed(const QString& name) {
    QString s = name;
    s.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + s + QLatin1Char(']');
}

/** The inside of an N'...' literal. */
QString literalBody(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return s;
}

} // namespace

QString DataFolderOf(const QString& masterDataFile) {
    const qsizetype cut = masterDataFile.lastIndexOf(QLatin1Char('\\'));
    // The backslash is kept so that a name can follow directly: C:\Data\master.mdf gives C:\Data\.
    return cut < 0 ? QString() : masterDataFile.left(cut + 1);
}

QString CreateDatabaseStatement(const QString& name, const QString& dataFolder) {
    const QString n = literalBody(name);
    // Folder and name share one literal, so they are escaped together.
    const QString file = literalBody(dataFolder + name);
    return QStringLiteral("CREATE DATABASE ") + bracketed(name) +
           QStringLiteral("  ON (NAME = N'") + n + QStringLiteral("_Data',") +
           QStringLiteral("FileName = N'") + file + QStringLiteral(".mdf' ,") +
           QStringLiteral("SIZE = 5, FILEGROWTH = 10%) LOG ON (NAME = N'") + n +
           QStringLiteral("_Log',") + QStringLiteral("FileName = N'") + file +
           QStringLiteral("_log.ldf' , SIZE = 1, FILEGROWTH = 10%)");
}
