/*
 * Wraps one named QSqlDatabase, on SQLite or ODBC, and turns its failures into DbError with the
 * passwords masked. Open picks the backend from the connection string, opens and prepares the
 * database, and sets m_name only once that has worked; the name is what isOpen, database and all
 * later statements go by. For servers, Open also records the sockets the driver opened, and a
 * StatementDeadline::Guard on them bounds the later operations. m_inTransaction follows the one
 * transaction allowed at a time, so that RollbackTrans and Close know whether there is something
 * to undo.
 */
#include "Connection.h"

#include "AccessFile.h"
#include "ConnectionString.h"
#include "DbError.h"
#include "ProgramPaths.h"
#include "RegularFile.h"
#include "SqliteFunctions.h"
#include "StatementDeadline.h"

#include <QAtomicInteger>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {

// Qt replaces an existing connection when a name is added again, so each Open needs a name of its
// own. The counter is shared by the whole process and atomic, which keeps names distinct across
// objects and threads.
QAtomicInteger<quint64> g_connectionCounter;

QString errorText(const QSqlError& e) {
    QString db = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    // Joins the two texts without repeating one: if the database's text already contains the
    // driver's, it stands alone; otherwise the result reads "driver text: database text".
    if (db.isEmpty())
        return driver;
    if (driver.isEmpty() || db.contains(driver))
        return db;
    return driver + QStringLiteral(": ") + db;
}

// Decides from the Driver item alone when there is one, so only a string without it costs a query.
// A query that fails counts as not MariaDB. It uses its own QSqlQuery because run() needs m_name,
// which is not set yet while Open is at work.
bool isMariaDb(const QSqlDatabase& db, const QList<ConnectionStringItem>& items) {
    const QString driver =
        ConnectionString::find(items, {QStringLiteral("Driver")}).value_or(QString());
    if (driver.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("MySQL"), Qt::CaseInsensitive))
        return true;
    if (!driver.isEmpty())
        return false;
    QSqlQuery q(db); // a DSN: ask the server
    return q.exec(QStringLiteral("SELECT version()")) && q.next() &&
           q.value(0).toString().contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
}

/** The text of an operation the deadline cut short: the driver's words, and why. */
QString cutShort(const QString& driverText, int ms) {
    // The division drops fractions: 2500 ms reads as 2 s.
    return driverText + QStringLiteral(" (no answer from the database within %1 s)").arg(ms / 1000);
}

/** A connection named `name` on Qt's `driver`; throws when that driver is not there. */
QSqlDatabase addDatabase(const QString& driver, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    if (db.isValid())
        return db;
    // The handle must let go of the connection before removeDatabase, or Qt still counts it as in
    // use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw DbError(QStringLiteral("The Qt SQL driver %1 is not available.").arg(driver));
}

QSqlDatabase sqliteDatabase(const QString& name, const QString& file) {
    QSqlDatabase db = addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    // Applications insert while we update: wait for their locks instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    return db;
}

QSqlDatabase odbcDatabase(const QString& name, const QString& odbcString) {
    QSqlDatabase db = addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(odbcString);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
    return db;
}

} // namespace

Connection::Connection(QString programFolder)
    : m_programFolder(std::move(programFolder)), m_statementMs(StatementDeadline::DefaultMs) {}

Connection::~Connection() {
    Close();
}

QString Connection::masked(const QString& text) const {
    // Password items are masked in place first; the loop then catches a password that appears in
    // the text without its key.
    QString out = ConnectionString::maskPasswords(text);
    // A driver may also echo the bare password; short ones would mask ordinary words.
    for (const QString& secret : m_secrets)
        if (secret.size() >= 4)
            out.replace(secret, QStringLiteral("***"));
    return out;
}

// Turns text parameters into UTF-8 bytes where m_textAsBytes asks for it. Null strings and values
// of other types pass through unchanged, and the order is kept, since the placeholders are bound
// by position.
QVariantList Connection::bindable(const QVariantList& params) const {
    if (!m_textAsBytes)
        return params;
    QVariantList out;
    out.reserve(params.size());
    for (const QVariant& v : params)
        out << (v.typeId() == QMetaType::QString && !v.isNull() ? QVariant(v.toString().toUtf8())
                                                                : v);
    return out;
}

void Connection::fail(const QString& text, const QString& nativeCode) const {
    // Some drivers fail without a word (an empty statement); the caller still needs a text to log.
    if (text.trimmed().isEmpty())
        throw DbError(QStringLiteral("The database operation failed; the driver gave no reason."),
                      nativeCode);
    throw DbError(masked(text), nativeCode);
}

void Connection::Open(const QString& connectionString) {
    Close();
    // Cleared here and not in Close, so a failure can still be masked after the connection is
    // closed.
    m_secrets.clear();
    const QString text = connectionString.trimmed();
    const QList<ConnectionStringItem> items = readItems(text);
    const ConnectionBackend backend = ConnectionString::backendOf(items);
    // Throws, before anything opens it, for an Access file the embedded engine must not touch.
    const std::optional<QString> accessFile = AccessFile::embeddedFile(items, m_programFolder);
    // Must be set before openDatabase, which reads m_sqlite to choose between the deadline for
    // servers and the SQLite preparation.
    m_sqlite = backend == ConnectionBackend::SQLite || accessFile;
    m_servesAccessFile = accessFile.has_value();
    m_textAsBytes = false;
    const QString name = QStringLiteral("smsclient-%1").arg(++g_connectionCounter);
    {
        QSqlDatabase db;
        if (m_sqlite)
            db = sqliteDatabase(name, sqliteFile(items, accessFile));
        else if (backend == ConnectionBackend::SqlServer)
            db = odbcDatabase(name, ConnectionString::toFreeTds(items));
        else
            db = odbcDatabase(name, ConnectionString::forQodbc(items, text));
        const QString failure = openDatabase(db, items);
        if (!failure.isEmpty()) {
            // On failure the connection is closed, the handle dropped and the name removed, in
            // that order. m_name is still empty, so the object stays closed and can be opened
            // again.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            fail(failure);
        }
    }
    // From here on isOpen() is true. This has to precede detect, which is handed this connection
    // and can run statements only on an open one.
    m_name = name;
    m_engine = MessageSchema::kindFor(9, text);
    // The embedded engine is not asked even when the string leaves the kind unknown, as it does
    // not need a server's answer.
    if (m_engine == SchemaKind::Unknown && !m_sqlite)
        m_engine = MessageSchema::detect(*this);
}

QList<ConnectionStringItem> Connection::readItems(const QString& text) {
    if (text.isEmpty())
        throw DbError(QStringLiteral("The connection string is empty."));
    const auto items = ConnectionString::parse(text);
    if (!items || items->isEmpty())
        throw DbError(QStringLiteral("The connection string is malformed: it must be KEY=VALUE "
                                     "items separated by ';'."));
    // Collected before anything is opened, so that even the first driver error can be masked.
    for (const ConnectionStringItem& item : *items)
        if (item.key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
            item.key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            m_secrets << item.value;
    return *items;
}

QString Connection::sqliteFile(const QList<ConnectionStringItem>& items,
                               const std::optional<QString>& accessFile) const {
    const QString file =
        accessFile
            ? *accessFile
            : ConnectionString::find(items, {QStringLiteral("Database")}).value_or(QString());
    if (file.trimmed().isEmpty())
        throw DbError(QStringLiteral("The SQLite connection string names no Database file."));
    const QString path = ProgramPaths::resolve(file, m_programFolder);
    // SQLite opens these by name: a FIFO would hold a read for good, and a link another user
    // placed would have the store written through it.
    for (const QString& companion :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        if (const QString kind = RegularFile::irregularKind(path + companion); !kind.isEmpty())
            throw DbError(path + companion + QStringLiteral(" is ") + kind +
                          QStringLiteral(", not a regular file"));
    return path;
}

// Returns the failure's text instead of throwing, because Open must first release the handle and
// remove the connection. The steps depend on each other: the sockets listed before the open are
// compared with those after it, and the difference is what later deadlines act on.
QString Connection::openDatabase(QSqlDatabase& db, const QList<ConnectionStringItem>& items) {
    QString failure;
    // A server that accepts the connection and then says nothing must not hold the open.
    const std::vector<int> before =
        m_sqlite ? std::vector<int>{} : StatementDeadline::openSockets();
    bool opened = false;
    {
        const StatementDeadline::Guard deadline(m_sqlite ? nullptr : &before, m_statementMs);
        opened = db.open();
        // fired() can be asked only while the guard lives, so the text is built inside this block.
        if (!opened && deadline.fired())
            failure = cutShort(errorText(db.lastError()), m_statementMs);
    }
    if (!opened) {
        if (failure.isEmpty())
            failure = errorText(db.lastError());
        if (failure.isEmpty())
            failure = QStringLiteral("The database could not be opened.");
        return failure;
    }
    if (m_sqlite)
        return prepareSqlite(db);
    // SQLite has returned above, so its m_sockets stays empty.
    m_sockets = StatementDeadline::newSockets(before, StatementDeadline::openSockets());
    StatementDeadline::setTcpUserTimeout(m_sockets, m_statementMs);
    // A second guard, now on the known sockets, because isMariaDb may have to query the server.
    const StatementDeadline::Guard deadline(m_sockets, m_statementMs);
    m_textAsBytes = isMariaDb(db, items);
    return {};
}

QString Connection::prepareSqlite(QSqlDatabase& db) const {
    const QVariant handle = db.driver()->handle();
    sqlite3* h = nullptr;
    // The driver hands out its handle as an untyped QVariant; the cast below is valid only if it
    // really holds a sqlite3*, hence the check of the type name.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        h = *static_cast<sqlite3* const*>(handle.constData());
    // Passes the address of the m_clock member, not the clock it points to. That address stays
    // good for the object's lifetime, since a Connection cannot be copied or moved.
    if (!h || !SqliteFunctions::registerAll(h, &m_clock))
        return QStringLiteral("The SQLite date functions could not be registered.");
    // WAL with synchronous=NORMAL: a commit is safe against a crash of the program, and costs
    // no fdatasync (one per row update under FULL, a third of the send pass); only a power cut
    // can lose the last commits before the next checkpoint, and their rows are then sent again.
    QSqlQuery wal(db);
    if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return errorText(wal.lastError());
    if (!wal.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return errorText(wal.lastError());
    return {};
}

void Connection::Execute(const QString& sql, const QVariantList& params) {
    run(sql, params);
}

int Connection::ExecuteRepeated(const QString& sql, const QVariantList& params) {
    if (!isOpen())
        throw DbError(QStringLiteral("The connection is not open."));
    // The exact SQL text is the key, so changing values belong in params: values written into the
    // text would add a prepared statement for each new one. The reference creates an empty entry
    // on first use, which is filled below.
    std::unique_ptr<QSqlQuery>& q = m_repeated[sql];
    bool ok = true;
    if (!q) {
        q = std::make_unique<QSqlQuery>(database());
        q->setForwardOnly(true);
        ok = q->prepare(sql);
    }
    bool cut = false;
    int changed = -1;
    if (ok) {
        const StatementDeadline::Guard deadline(m_sockets, m_statementMs);
        const QVariantList values = bindable(params);
        for (qsizetype i = 0; i < values.size(); ++i)
            q->bindValue(static_cast<int>(i), values[i]);
        ok = q->exec();
        cut = !ok && deadline.fired();
        // Read before finish(), after which the query is inactive and Qt reports -1.
        if (ok)
            changed = q->numRowsAffected();
        // Ends the statement, so it holds no lock or snapshot until its next run.
        q->finish();
    }
    if (!ok) {
        // Text and code are copied first, because the erase destroys the query that q refers to.
        const QString text = errorText(q->lastError());
        const QString code = q->lastError().nativeErrorCode();
        m_repeated.erase(sql); // prepared afresh next time
        fail(cut ? cutShort(text, m_statementMs) : text, code);
    }
    return changed;
}

QSqlQuery Connection::run(const QString& sql, const QVariantList& params) const {
    if (!isOpen())
        throw DbError(QStringLiteral("The connection is not open."));
    if (sql.trimmed().isEmpty())
        throw DbError(QStringLiteral("The SQL statement is empty."));
    QSqlQuery q(database());
    // Has to be set before the query runs. Callers can therefore only step forward through the
    // result and cannot go back to an earlier row.
    q.setForwardOnly(true);
    const QString text = m_servesAccessFile ? AccessFile::withQuotedDates(sql) : sql;
    bool ok = false;
    bool cut = false;
    {
        const StatementDeadline::Guard deadline(m_sockets, m_statementMs);
        // Without parameters the statement is executed directly and not prepared; BeginWriteTrans
        // sends its BEGIN IMMEDIATE this way.
        if (params.isEmpty()) {
            ok = q.exec(text);
        } else {
            ok = q.prepare(text);
            if (ok) {
                for (const QVariant& v : bindable(params))
                    q.addBindValue(v);
                ok = q.exec();
            }
        }
        cut = !ok && deadline.fired();
    }
    if (!ok)
        fail(cut ? cutShort(errorText(q.lastError()), m_statementMs) : errorText(q.lastError()),
             q.lastError().nativeErrorCode());
    return q;
}

void Connection::BeginTrans() {
    if (!isOpen())
        throw DbError(QStringLiteral("The connection is not open."));
    if (m_inTransaction)
        throw DbError(QStringLiteral("A transaction is already open on this connection."));
    QSqlDatabase db = database();
    const StatementDeadline::Guard deadline(m_sockets, m_statementMs);
    if (!db.transaction())
        fail(errorText(db.lastError()), db.lastError().nativeErrorCode());
    // Set only after the driver has agreed, so a failed begin leaves nothing to roll back.
    m_inTransaction = true;
}

void Connection::BeginWriteTrans() {
    if (!m_sqlite) {
        BeginTrans();
        return;
    }
    // The same two checks as in BeginTrans, which this branch does not go through.
    if (!isOpen())
        throw DbError(QStringLiteral("The connection is not open."));
    if (m_inTransaction)
        throw DbError(QStringLiteral("A transaction is already open on this connection."));
    // Qt's commit and rollback end it as they end one Qt began ("COMMIT", "ROLLBACK").
    run(QStringLiteral("BEGIN IMMEDIATE"), {});
    m_inTransaction = true;
}

void Connection::CommitTrans() {
    if (!isOpen())
        throw DbError(QStringLiteral("The connection is not open."));
    if (!m_inTransaction)
        throw DbError(QStringLiteral("No transaction is open on this connection."));
    QSqlDatabase db = database();
    const StatementDeadline::Guard deadline(m_sockets, m_statementMs);
    // A failed commit throws with m_inTransaction still true. againOnConflict relies on this: its
    // RollbackTrans then really rolls back, and the next try can begin a new transaction.
    if (!db.commit())
        fail(errorText(db.lastError()), db.lastError().nativeErrorCode());
    m_inTransaction = false;
}

void Connection::RollbackTrans() {
    // Doing nothing here lets callers such as againOnConflict roll back without knowing whether
    // the failed work had opened a transaction.
    if (!isOpen() || !m_inTransaction)
        return;
    // Cleared before the attempt, so even a failed rollback does not block the next BeginTrans.
    m_inTransaction = false;
    // A failed rollback leaves nothing to keep: the server ends the transaction with the
    // connection, which the caller drops after a failure anyway.
    const StatementDeadline::Guard deadline(m_sockets, m_statementMs);
    database().rollback();
}

void Connection::Close() {
    // The kept queries belong to the connection and must be destroyed before it is closed and
    // removed.
    m_repeated.clear();
    // Makes Close harmless on an object that is not open; Open and the destructor call it without
    // asking.
    if (m_name.isEmpty())
        return;
    {
        const StatementDeadline::Guard deadline(m_sockets, m_statementMs);
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (m_inTransaction)
            db.rollback();
        // The block ends the local handle, and the guard with it, before removeDatabase runs
        // below.
        db.close();
    }
    // Once closed, these descriptor numbers may be given to other sockets, so no later deadline
    // may act on them.
    m_sockets.clear();
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
    m_inTransaction = false;
    m_engine = SchemaKind::Unknown;
}

bool Connection::isOpen() const {
    return !m_name.isEmpty();
}

QSqlDatabase Connection::database() const {
    // The false keeps Qt from trying to reopen a closed connection on a mere lookup. The handle
    // returned shares the connection and must not be kept past Close.
    return QSqlDatabase::database(m_name, false);
}
