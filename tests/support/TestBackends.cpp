/*
 * Builds the list of database backends from environment variables, SQLite always among them, and
 * finds the folder for test output.
 */
#include "TestBackends.h"

#include <QDir>

namespace {
TestBackend serverBackend(const char* name, const char* envVar) {
    TestBackend b;
    b.name = name;
    b.connectionString = qEnvironmentVariable(envVar);
    // An unset variable reads as an empty string, which marks the server as not offered.
    b.available = !b.connectionString.isEmpty();
    return b;
}
} // namespace

QVector<TestBackend> allTestBackends() {
    return {TestBackend{"SQLite", {}, true}, serverBackend("PostgreSQL", "SMSCLIENT_TEST_PG"),
            serverBackend("MariaDB", "SMSCLIENT_TEST_MARIADB")};
}

bool serversRequired() {
    return qEnvironmentVariable("SMSCLIENT_TEST_REQUIRE_SERVERS") == QLatin1String("1");
}

QString testOutputDir() {
    QString dir = qEnvironmentVariable("TEST_OUTPUT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/test-output");
    // Succeeds too when the folder exists already.
    QDir().mkpath(dir);
    return dir;
}
