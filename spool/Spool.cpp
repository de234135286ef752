#include "Spool.h"

#include "BesideSettings.h"
#include "store/RegularFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// A null handle means that SQLite could not even allocate the connection, so there is no error
// text to ask for.
QString sqliteText(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

void bindText(sqlite3_stmt* st, int i, const QString& v) {
    const QByteArray b = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes; `b` is gone when this function returns, before
    // the statement is stepped.
    sqlite3_bind_text(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* st, int i) {
    // The text is fetched before its length: sqlite3_column_text() may convert the value, and
    // sqlite3_column_bytes() then counts the converted UTF-8 bytes. A NULL column becomes a null
    // QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

constexpr char CreateTable[] =
    "CREATE TABLE IF NOT EXISTS spool (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT "
    "NULL, receive_addr TEXT, source_addr TEXT, content TEXT, receive_time TEXT, svr_id INTEGER, "
    "refusals INTEGER NOT NULL DEFAULT 0, msg_id INTEGER, rc INTEGER)";
// Entries whose database transaction may have committed (see Entry::storingAbove); a table of
// its own, so a spool written before it opens unchanged.
constexpr char CreateStoring[] =
    "CREATE TABLE IF NOT EXISTS storing (id INTEGER PRIMARY KEY, above INTEGER NOT NULL)";

} // namespace

QString Spool::fileFor(const QString& iniFile) {
    return besideSettings(iniFile, QStringLiteral(".spool"));
}

// Ends in one of three states: the file open, memory only with the reason in m_openMessage, or
// deferred, with no file made yet.
Spool::Spool(QString file) : m_file(std::move(file)) {
    if (const QString kind = RegularFile::irregularKind(m_file); !kind.isEmpty()) {
        toMemory(QStringLiteral("it is ") + kind + QStringLiteral(", not a regular file"));
        return;
    }
    if (QFileInfo::exists(m_file)) {
        openFile();
        return;
    }
    // The file is not created yet, but a folder that cannot take it is reported now rather than
    // when the first message arrives.
    const QFileInfo folder(QFileInfo(m_file).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        toMemory(QStringLiteral("it cannot be made, the folder ") + folder.filePath() +
                 QStringLiteral(" is not writable"));
        return;
    }
    m_deferred = true;
}

Spool::~Spool() {
    if (m_db)
        sqlite3_close(m_db);
}

// A deferred file counts as durable because the first entry will try to make it. Once that try has
// failed, both conditions are false.
bool Spool::durable() const {
    const std::lock_guard lock(m_mx);
    return m_db != nullptr || m_deferred;
}

bool Spool::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void Spool::openFile() {
    const bool existed = QFileInfo::exists(m_file);
    const QByteArray name = QFile::encodeName(m_file);
    if (!existed) {
        // Customers' messages: readable by the station's user alone, as the settings file is.
        // SQLite gives its -wal and -shm files the same mode.
        QString why;
        const int fd = RegularFile::open(m_file, O_CREAT | O_WRONLY, 0600, why);
        if (fd < 0) {
            toMemory(QStringLiteral("it cannot be made: ") + why);
            return;
        }
        ::close(fd);
    }
    // A link the rule allows was looked at above; any other is not followed.
    const int noFollow = QFileInfo(m_file).isSymLink() ? 0 : SQLITE_OPEN_NOFOLLOW;
    if (const QString kind = RegularFile::irregularKind(m_file); !kind.isEmpty()) {
        toMemory(QStringLiteral("it is ") + kind + QStringLiteral(", not a regular file"));
        return;
    }
    if (sqlite3_open_v2(name.constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | noFollow,
                        nullptr) != SQLITE_OK) {
        toMemory(QStringLiteral("it cannot be opened: ") + sqliteText(m_db));
        return;
    }
    sqlite3_busy_timeout(m_db, 2000);
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        toMemory(QStringLiteral("it cannot be written"));
        return;
    }
    if (existed) {
        // A file cut short or overwritten shows here; its entries cannot be trusted.
        QString problem;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
            problem = sqliteText(m_db);
        } else {
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_ROW)
                problem = sqliteText(m_db);
            else if (columnText(st, 0) != QLatin1String("ok"))
                problem = columnText(st, 0);
            sqlite3_finalize(st);
        }
        if (problem.isEmpty()) {
            st = nullptr;
            bool hasTable = false;
            if (sqlite3_prepare_v2(m_db,
                                   "SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                   "name='spool'",
                                   -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                hasTable = sqlite3_column_int(st, 0) == 1;
            else
                problem = sqliteText(m_db);
            sqlite3_finalize(st);
            if (problem.isEmpty() && !hasTable)
                problem = QStringLiteral("it holds no spool table; it may have been cut short");
        }
        if (!problem.isEmpty()) {
            keepAside(problem);
            return;
        }
    }
    // WAL with full sync: one flush per entry, and a crash keeps every entry it reported.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL") ||
        !exec(CreateTable) || !exec(CreateStoring)) {
        toMemory(QStringLiteral("it cannot be written: ") + sqliteText(m_db));
        return;
    }
}

// Renames the damaged file and starts a new one under the old name. The connection is closed
// first, so SQLite no longer uses the files being moved. If the rename fails, the damaged file
// stays in place and the entries go to memory.
void Spool::keepAside(const QString& why) {
    sqlite3_close(m_db);
    m_db = nullptr;
    QString aside = m_file + QStringLiteral(".damaged-") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = aside.section(u'~', 0, 0) + u'~' + QString::number(n);
    if (!QFile::rename(m_file, aside)) {
        toMemory(QStringLiteral("it is damaged (") + why +
                 QStringLiteral(") and could not be moved aside, so it is left as it is"));
        return;
    }
    // The companion files go along under the matching name: they may hold part of the old content,
    // and the new database must not find them beside it.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(m_file + QLatin1String(suffix)))
            QFile::rename(m_file + QLatin1String(suffix), aside + QLatin1String(suffix));
    m_openMessage = QStringLiteral("the spool ") + m_file + QStringLiteral(" is damaged (") + why +
                    QStringLiteral("); it was kept as ") + aside +
                    QStringLiteral(" and a new spool was started");
    // The old name is free now, so this second call sees no existing file, skips the damage checks
    // and cannot come back here. m_openMessage is set before it, so that a failure in toMemory()
    // is added to the message instead of replacing it.
    openFile();
    if (m_db == nullptr)
        return; // toMemory has said why
}

// Closing the handle is what switches to memory, as the other methods test m_db. Callers build
// `why` from sqliteText() beforehand, while the handle is still open.
void Spool::toMemory(const QString& why) {
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    const QString text = QStringLiteral("the spool ") + m_file + QStringLiteral(": ") + why +
                         QStringLiteral("; incoming messages and unstored gateway results are "
                                        "kept in memory only, and lost if the program ends");
    m_openMessage = m_openMessage.isEmpty() ? text : m_openMessage + QStringLiteral("; ") + text;
}

bool Spool::insertRow(const Entry& e, qint64& id) {
    sqlite3_stmt* st = nullptr;
    const char* sql = "INSERT INTO spool (kind,receive_addr,source_addr,content,receive_time,"
                      "svr_id,refusals,msg_id,rc) VALUES (?,?,?,?,?,?,?,?,?)";
    bool ok = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int(st, 1, static_cast<int>(e.kind));
        bindText(st, 2, e.sReceiveAddr);
        bindText(st, 3, e.sSourceAddr);
        bindText(st, 4, e.sContent);
        bindText(st, 5, e.sReceiveTime);
        sqlite3_bind_int64(st, 6, e.iSvrID);
        sqlite3_bind_int(st, 7, e.refusals);
        sqlite3_bind_int64(st, 8, e.iMsgID);
        sqlite3_bind_int64(st, 9, e.rc);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    if (ok)
        id = sqlite3_last_insert_rowid(m_db);
    return ok;
}

qint64 Spool::add(const Entry& e) {
    return addAll({e}).value(0);
}

// Tries the file first and, if a step fails, puts the whole batch in memory. The connection stays
// open after such a failure, so the next call tries the file again.
QVector<qint64> Spool::addAll(const QVector<Entry>& entries) {
    const std::lock_guard lock(m_mx);
    if (m_deferred) {
        // Cleared before opening, so a file that cannot be made is tried only once. Whoever read
        // openMessage() after construction found it empty, so the outcome is also queued for
        // takeMessages().
        m_deferred = false;
        openFile();
        if (!m_openMessage.isEmpty())
            m_messages << m_openMessage;
    }
    QVector<qint64> ids;
    if (m_db) {
        // One transaction: one flush however many entries, and none of them without the rest.
        bool ok = entries.size() == 1 || exec("BEGIN IMMEDIATE");
        // A single entry needs no BEGIN, since a lone INSERT is its own transaction. The loop
        // stops at the first failure, and the ids gathered until then are dropped below.
        for (qsizetype i = 0; ok && i < entries.size(); ++i) {
            qint64 id = 0;
            ok = insertRow(entries[i], id);
            ids.append(id);
        }
        if (ok && entries.size() > 1)
            ok = exec("COMMIT");
        if (ok)
            return ids;
        // The error text is taken before ROLLBACK, which would replace it.
        const QString why = sqliteText(m_db);
        if (entries.size() > 1)
            exec("ROLLBACK");
        ids.clear();
        m_messages << QStringLiteral("the spool ") + m_file +
                          (entries.size() == 1 ? QStringLiteral(" refused an entry (") + why +
                                                     QStringLiteral("); it is kept in memory only")
                                               : QStringLiteral(" refused entries (") + why +
                                                     QStringLiteral("); they are kept in memory "
                                                                    "only"));
    }
    // Memory entries count down from -1, so they never meet a file's ids.
    for (const Entry& e : entries) {
        Entry copy = e;
        copy.id = -(m_nextMemoryId++);
        m_memory.append(copy);
        ids.append(copy.id);
    }
    return ids;
}

// Without a file, or for a single id, remove() does the work directly. Otherwise the calls run
// inside one transaction and take the recursive lock again.
void Spool::removeAll(const QVector<qint64>& ids) {
    const std::lock_guard lock(m_mx);
    if (!m_db || ids.size() == 1) {
        for (qint64 id : ids)
            remove(id);
        return;
    }
    exec("BEGIN IMMEDIATE");
    for (qint64 id : ids)
        remove(id);
    // After the rollback the rows and their marks are back in the file. Entries removed from
    // memory stay removed, as the transaction does not cover them.
    if (!exec("COMMIT")) {
        m_messages << QStringLiteral("the spool ") + m_file +
                          QStringLiteral(" could not remove stored entries (") + sqliteText(m_db) +
                          QStringLiteral("); they are checked against the database at the next "
                                         "start");
        exec("ROLLBACK");
    }
}

// Marks entries in both places. With ids {5, -1} and `above` 900, the memory entry -1 gets
// storingAbove = 900 and the file gets the row (5, 900).
void Spool::markStoring(const QVector<qint64>& ids, qint64 above) {
    const std::lock_guard lock(m_mx);
    for (Entry& e : m_memory)
        if (ids.contains(e.id))
            e.storingAbove = above;
    if (!m_db)
        return;
    exec("BEGIN IMMEDIATE");
    for (qint64 id : ids) {
        // Memory entries were marked in the loop above and have no row in the file to join to.
        if (id < 0)
            continue;
        sqlite3_stmt* st = nullptr;
        // REPLACE lets an entry be marked again: the newer `above` takes the place of the older
        // one.
        if (sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO storing (id,above) VALUES (?,?)", -1,
                               &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, id);
            sqlite3_bind_int64(st, 2, above);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
    exec("COMMIT");
}

QVector<Spool::Entry> Spool::entries(Kind kind) const {
    const std::lock_guard lock(m_mx);
    QVector<Entry> out;
    if (m_db) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db,
                               "SELECT s.id,receive_addr,source_addr,content,receive_time,svr_id,"
                               "refusals,msg_id,rc,COALESCE(t.above,-1) FROM spool s LEFT JOIN "
                               "storing t ON t.id=s.id WHERE kind=? ORDER BY s.id",
                               -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(st, 1, static_cast<int>(kind));
            while (sqlite3_step(st) == SQLITE_ROW) {
                Entry e;
                e.id = sqlite3_column_int64(st, 0);
                e.kind = kind;
                e.sReceiveAddr = columnText(st, 1);
                e.sSourceAddr = columnText(st, 2);
                e.sContent = columnText(st, 3);
                e.sReceiveTime = columnText(st, 4);
                e.iSvrID = sqlite3_column_int64(st, 5);
                e.refusals = sqlite3_column_int(st, 6);
                e.iMsgID = sqlite3_column_int64(st, 7);
                e.rc = sqlite3_column_int64(st, 8);
                e.storingAbove = sqlite3_column_int64(st, 9);
                out.append(e);
            }
        }
        sqlite3_finalize(st);
    }
    for (const Entry& e : m_memory)
        if (e.kind == kind)
            out.append(e);
    return out;
}

// Adds up both places, as entries() does, but without reading the contents.
int Spool::count(Kind kind) const {
    const std::lock_guard lock(m_mx);
    int n = 0;
    if (m_db) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM spool WHERE kind=?", -1, &st, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_int(st, 1, static_cast<int>(kind));
            if (sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    for (const Entry& e : m_memory)
        n += e.kind == kind;
    return n;
}

// The sign of the id picks the place. An id that is not found changes nothing and raises no
// message.
void Spool::remove(qint64 id) {
    const std::lock_guard lock(m_mx);
    if (id < 0) {
        m_memory.removeIf([id](const Entry& e) { return e.id == id; });
        return;
    }
    if (!m_db)
        return;
    sqlite3_stmt* st = nullptr;
    bool ok =
        sqlite3_prepare_v2(m_db, "DELETE FROM spool WHERE id=?", -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(st, 1, id);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    st = nullptr;
    // The mark goes only after its entry: if the entry could not be deleted, the mark is still
    // needed with it. A mark left behind does no harm, as entries() starts from the spool rows and
    // ids are not reused.
    if (ok &&
        sqlite3_prepare_v2(m_db, "DELETE FROM storing WHERE id=?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, id);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (!ok)
        m_messages << QStringLiteral("the spool ") + m_file +
                          QStringLiteral(" could not remove a stored entry (") + sqliteText(m_db) +
                          QStringLiteral("); it may be stored a second time at the next start");
}

// Saves the count with the entry, so for a row in the file it survives a restart. An unknown id is
// ignored.
void Spool::setRefusals(qint64 id, int refusals) {
    const std::lock_guard lock(m_mx);
    if (id < 0) {
        for (Entry& e : m_memory)
            if (e.id == id)
                e.refusals = refusals;
        return;
    }
    if (!m_db)
        return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "UPDATE spool SET refusals=? WHERE id=?", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_int(st, 1, refusals);
        sqlite3_bind_int64(st, 2, id);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
}

// Hands over the list and leaves an empty one, so each message is returned once.
QStringList Spool::takeMessages() {
    const std::lock_guard lock(m_mx);
    return std::exchange(m_messages, {});
}
