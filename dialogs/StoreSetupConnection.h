/*
 * Declares the setup connection that works on a real database, keeping the program paths and at
 * most one open connection between calls.
 */
#pragma once

#include "SetupConnection.h"
#include "store/ProgramPaths.h"

#include <memory>

class Connection;

/** The real thing: coConfig for the test, the store's Connection and Recordset for the rest. */
class StoreSetupConnection final : public SetupConnection {
public:
    explicit StoreSetupConnection(ProgramPaths paths);
    /* Defined in the .cpp file, where Connection is a complete type; the unique_ptr member could
       not delete the forward-declared class here. */
    ~StoreSetupConnection() override;

    bool PreviewDBConnect(int iDBType, const QString& sDatabase, const QString& sServer,
                          const QString& sUID, const QString& sPWD) override;
    bool OpenConnection(const QString& connectionString) override;
    void ReleaseConnection() override;
    bool ExecuteSQL(const QString& sql) override;
    bool TableExists(const QString& table) override;
    bool QueryFirstField(const QString& sql, QVariant& value) override;

private:
    ProgramPaths m_paths;
    std::unique_ptr<Connection> m_conn;
};
