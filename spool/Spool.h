#pragma once

#include <QString>
#include <QVector>
#include <memory>
#include <mutex>

struct sqlite3;

/**
 * What the gateway has answered and the database has not taken yet: incoming messages and
 * submit results whose row update failed. Kept in an SQLite file beside the settings file,
 * each entry flushed to disk before the caller reports it, so a stop, a crash or a power cut
 * loses none; replayed in order at the next connection and removed once stored. A damaged file
 * is kept aside under another name, never deleted; where no file can be written the entries
 * are kept in memory only, and the station goes on sending. Thread-safe: the stop deadline
 * writes its last entry from its own thread.
 */
class Spool {
public:
    enum class Kind { Incoming = 1, Outcome = 2 };

    struct Entry {
        qint64 id = 0;
        Kind kind = Kind::Incoming;
        // Incoming message.
        QString sReceiveAddr, sSourceAddr, sContent, sReceiveTime;
        qint64 iSvrID = 0; ///< the gateway's number, 64-bit as it may be
        int refusals = 0;  ///< refusals by a connected database that stored others meanwhile
        /**
         * Set once a database transaction storing it may have committed: MOSMS's highest MsgID
         * before it (its row, if stored, lies above); -1 while it was certainly not stored.
         */
        qint64 storingAbove = -1;
        // Submit result.
        qint64 iMsgID = 0;
        qint64 rc = 0; ///< the gateway's number for an accepted message may pass 32 bits
    };

    /** `<settings file without .ini>.spool`. */
    static QString fileFor(const QString& iniFile);

    /** Opens (or creates) the file; what went wrong, if anything, is in openMessage(). */
    explicit Spool(QString file);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    const QString& file() const { return m_file; }
    /** True while entries go to the file (made at the first entry); false when they are kept
     * in memory only. */
    bool durable() const;
    /** Empty when the file opened cleanly; else one line for the operator naming the file. */
    const QString& openMessage() const { return m_openMessage; }

    /** Appends and flushes; returns the entry's id. A write failure turns to memory with a
     * message in takeMessages(). */
    qint64 add(const Entry& e);
    /**
     * Appends the entries in one transaction, one flush for all of them, and returns their ids
     * in order; a failure keeps all of them in memory, with a message in takeMessages().
     */
    QVector<qint64> addAll(const QVector<Entry>& entries);
    /** Removes the entries in one transaction. */
    void removeAll(const QVector<qint64>& ids);
    /** Records storingAbove for the entries, in one transaction (flushed before it returns). */
    void markStoring(const QVector<qint64>& ids, qint64 above);
    /** All entries of a kind, oldest first. */
    QVector<Entry> entries(Kind kind) const;
    int count(Kind kind) const;
    void remove(qint64 id);
    void setRefusals(qint64 id, int refusals);
    /** Messages for the operator raised since the last call (write failures). */
    QStringList takeMessages();

private:
    void openFile();
    void keepAside(const QString& why);
    void toMemory(const QString& why);
    bool exec(const char* sql);
    /** One INSERT of `e` on the file; false on failure. */
    bool insertRow(const Entry& e, qint64& id);

    QString m_file;
    QString m_openMessage;
    QStringList m_messages;
    mutable std::recursive_mutex m_mx;
    sqlite3* m_db = nullptr;
    /** No file yet: it is made at the first entry, so a station that never needs one has none. */
    bool m_deferred = false;
    QVector<Entry> m_memory; ///< used when m_db is null
    qint64 m_nextMemoryId = 1;
};
