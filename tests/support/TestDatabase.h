#pragma once

#include "TestBackends.h"
#include "store/Connection.h"
#include "store/MessageSchema.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

/**
 * A message store for a test: an SQLite file in a fresh temporary folder, or one of the test
 * servers. The constructor opens a connection and creates MTSMS, MTSMS_HIS and MOSMS empty
 * (dropped first, since the servers outlive a test). Check usable() first, or use
 * SMSCLIENT_REQUIRE_BACKEND, since a server may be absent.
 */
class TestDatabase {
public:
    explicit TestDatabase(const TestBackend& backend);

    /** False when the server is not offered (see skipReason()) or failed to set up. */
    bool usable() const { return m_connection != nullptr; }
    QString skipReason() const { return m_skipReason; }

    /** What a coConfig's "ConnectString" would hold for this store (kind "Other"). */
    QString connectionString() const { return m_connectionString; }
    /** The folder a relative SQLite file resolves against (a temporary folder). */
    QString programFolder() const { return m_dir.path(); }
    SchemaKind kind() const { return m_kind; }
    const TestBackend& backend() const { return m_backend; }

    /** The connection the constructor opened. */
    Connection& connection() { return *m_connection; }
    /** A further connection to the same store, e.g. one a test releases mid-transaction. */
    std::unique_ptr<Connection> openConnection() const;
    /** Drops and creates the three tables again. */
    void recreateTables();

    /** The first column of the first row of `sql` (a count, a value); null when no rows. */
    QVariant scalar(const QString& sql);

private:
    TestBackend m_backend;
    QTemporaryDir m_dir;
    QString m_connectionString;
    SchemaKind m_kind = SchemaKind::Unknown;
    QString m_skipReason;
    std::unique_ptr<Connection> m_connection;
};

/** Test-name suffix for INSTANTIATE_TEST_SUITE_P over allTestBackends(). */
std::string testBackendName(const ::testing::TestParamInfo<TestBackend>& info);

/** Skips the test when the backend is not offered; fails it when servers are required or an
 * offered one (SQLite always is) cannot be set up. */
#define SMSCLIENT_REQUIRE_BACKEND(db)                                                              \
    do {                                                                                           \
        if (!(db).usable()) {                                                                      \
            if (serversRequired() || (db).backend().available)                                     \
                FAIL() << (db).skipReason().toStdString();                                         \
            GTEST_SKIP() << (db).skipReason().toStdString();                                       \
        }                                                                                          \
    } while (0)
