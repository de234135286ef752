#pragma once

#include <QString>

/** Asks SQL Server for the full file name of master's data file. */
inline constexpr char MasterDataFileQuery[] =
    "SELECT TOP 1 filename FROM sysdatabases WHERE name='master'";

/** Up to and including the last "\" of master's data file; empty when it holds none. */
QString DataFolderOf(const QString& masterDataFile);

/**
 * CREATE DATABASE with a data file and a log file named after the database in `dataFolder`.
 * The operator's name goes in as a bracketed identifier ("]" doubled) and inside N'...'
 * literals ("'" doubled), so no name can change what the statement does.
 */
QString CreateDatabaseStatement(const QString& name, const QString& dataFolder);
