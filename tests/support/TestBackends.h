#pragma once

#include <QString>
#include <QVector>
#include <string>

/**
 * The database servers a test run offers. scripts/test starts PostgreSQL and MariaDB and passes
 * their ODBC connection strings in SMSCLIENT_TEST_PG and SMSCLIENT_TEST_MARIADB; with
 * SMSCLIENT_TEST_REQUIRE_SERVERS=1 a missing server fails the test instead of skipping it.
 */
struct TestBackend {
    std::string name;         ///< "SQLite", "PostgreSQL", "MariaDB": usable as a test-name suffix
    QString connectionString; ///< empty for SQLite: the fixture makes a temporary file
    bool available = true;
};

QVector<TestBackend> allTestBackends();
bool serversRequired();
/** Folder where tests leave their PNG renderings (created on demand). */
QString testOutputDir();
