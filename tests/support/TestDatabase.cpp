/*
 * Opens a test's message store and gives it fresh tables. The constructor settles the connection
 * string and schema kind, connects and recreates the tables; a database error on the way leaves no
 * connection, only a reason for skipping.
 */
#include "TestDatabase.h"

#include "store/DbError.h"
#include "store/Recordset.h"

TestDatabase::TestDatabase(const TestBackend& backend) : m_backend(backend) {
    if (!backend.available) {
        m_skipReason = QString::fromStdString(backend.name) +
                       QStringLiteral(" test server not offered (SMSCLIENT_TEST_PG / "
                                      "SMSCLIENT_TEST_MARIADB unset)");
        return;
    }
    // An empty string here means SQLite, whose file lies in this object's own temporary folder.
    m_connectionString = backend.connectionString.isEmpty()
                             ? QStringLiteral("Driver=SQLite3;Database=") + m_dir.path() +
                                   QStringLiteral("/store.db")
                             : backend.connectionString;
    m_kind = MessageSchema::kindFor(9, m_connectionString);
    try {
        auto conn = openConnection();
        // Stored before recreateTables(), which works on the member.
        m_connection = std::move(conn);
        recreateTables();
    } catch (const DbError& e) {
        // Dropping the connection makes usable() false even when connecting worked and only the
        // tables failed.
        m_connection.reset();
        m_skipReason =
            QString::fromStdString(backend.name) + QStringLiteral(": ") + e.description();
    }
}

std::unique_ptr<Connection> TestDatabase::openConnection() const {
    auto conn = std::make_unique<Connection>(m_dir.path());
    conn->Open(m_connectionString);
    return conn;
}

void TestDatabase::recreateTables() {
    MessageSchema::DropMessageTables(*m_connection);
    MessageSchema::CreateMessageTables(*m_connection, m_kind);
}

QVariant TestDatabase::scalar(const QString& sql) {
    Recordset rs;
    rs.Open(sql, *m_connection);
    // A null QVariant tells "no rows" apart from a value such as 0.
    return rs.Eof() ? QVariant() : rs.Field0();
}

std::string testBackendName(const ::testing::TestParamInfo<TestBackend>& info) {
    return info.param.name;
}
