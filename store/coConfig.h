#pragma once

#include "ProgramPaths.h"

#include <QString>

/**
 * The only reader and writer of the INI file. Short-lived: make one per operation, so every read
 * goes to the file. Never throws; failures read as empty values or false.
 */
class coConfig {
public:
    explicit coConfig(ProgramPaths paths);

    QString LocalConfig(const QString& ConfigKey, const QString& Section) const;
    /** False when the value could not be stored; most callers ignore that, a dialog's save not. */
    bool setLocalConfig(const QString& ConfigKey, const QString& Section, const QString& New_Value);

    /** Built once per object from the stored settings; emptied by writes into "Database". */
    QString ConnectString();

    int DBType() const;
    bool setDBType(int New_Value);

    QString GetAccessConnStr(const QString& sDatabase) const;
    QString GetSQLConnStr(const QString& sDatabase, const QString& sServer, const QString& sUID,
                          const QString& sPWD) const;
    bool PreviewDBConnect(int iDBType, const QString& sDatabase, const QString& sServer,
                          const QString& sUID, const QString& sPWD) const;

    const ProgramPaths& paths() const { return m_paths; }

private:
    ProgramPaths m_paths;
    QString m_sIniFile;
    QString m_sConnectString;
};
