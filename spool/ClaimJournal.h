#pragma once

#include "common/ThreadAnnotations.h"

#include <QDateTime>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>

/**
 * The rows this station has claimed and not yet answered, in a file beside its spool, so that
 * a stop or a restart gives them back at once instead of leaving them to another station's
 * upkeep a minute later. It holds the rows claimed and not yet answered: with several sessions
 * the next slice is claimed while the last rows of the one before are still on the wire, and
 * every answer given before a claim has been written to its row by then, so a claim forgets
 * the answered rows. Once the sessions' requests have ended (a stop waits for them), the rows
 * without an answer were never put on the wire. Each slice is written before its first request;
 * a SIGKILL leaves it on disk (no flush to the platter: after a power cut the upkeep returns
 * the rows as before). Each answer is appended as it arrives, before its row is written (the
 * pass sends the next request meanwhile), so that a kill in that moment leaves the answer to be
 * written at the next start rather than the row to be sent again. Only claims younger than
 * TakeBackSecs are given back: an older one may have been given back by the pass or returned by
 * an upkeep, and be another station's by now.
 */
class ClaimJournal {
public:
    /** Claims at least this old are left to the upkeep (the pass gives its own back at 30 s). */
    static constexpr int TakeBackSecs = 25;

    /** `<settings file without .ini>.claims`. */
    static QString fileFor(const QString& iniFile);

    /** Opens (or creates) the file and reads what the last run left in it. */
    explicit ClaimJournal(QString file);
    ~ClaimJournal();
    ClaimJournal(const ClaimJournal&) = delete;
    ClaimJournal& operator=(const ClaimJournal&) = delete;

    /**
     * A new slice was claimed at `when`; every answer so far has been written to its row, so
     * only the rows without one stay beside it.
     */
    void claimed(const QVector<qint64>& msgIds, const QDateTime& when) EXCLUDES(m_lock);
    /**
     * The gateway has answered for a claimed row (in any order; a second report of the same
     * answer is ignored). Safe from any thread: gateway sessions report each answer here before
     * they take another request.
     */
    void answered(qint64 msgId, qint64 rc) EXCLUDES(m_lock);

    /**
     * Claimed rows without an answer that are still young enough to give back: with no request
     * in flight, the rows that never went on the wire.
     */
    QVector<qint64> unsubmitted(const QDateTime& now) const EXCLUDES(m_lock);
    /** Those rows have been given back: only the answered ones stay recorded. */
    void forgetUnsubmitted() EXCLUDES(m_lock);

    /** What an earlier run left claimed without an answer the gateway took (read at opening),
     *  still young enough to give back. */
    QVector<qint64> leftOver(const QDateTime& now) const;
    /** Answers the gateway took (rc >= 0) for rows an earlier run left claimed, still young
     *  enough to write. */
    QVector<QPair<qint64, qint64>> leftOverAnswers(const QDateTime& now) const;
    /** Those rows have been given back (or are too old to): the file no longer names them. */
    void forgetLeftOver() EXCLUDES(m_lock);

private:
    struct Row {
        qint64 msgId = 0;
        qint64 claimedMs = 0; ///< ms since the epoch
    };
    struct Answer {
        qint64 msgId = 0;
        qint64 rc = 0; ///< as SubmitMsg's: 64-bit
    };
    void write() REQUIRES(m_lock);
    void append(const QByteArray& text) REQUIRES(m_lock);
    static QVector<qint64> young(const QVector<Row>& rows, const QDateTime& now);

    QString m_file;
    // The station's thread's only (write() reads them with the lock held).
    QVector<Row> m_leftOver; ///< from the last run
    QVector<Answer> m_leftAnswers;
    // Guarded by the lock with the file's writes: answers come from the sessions' threads too.
    mutable Mutex m_lock;
    QVector<Row> m_slice GUARDED_BY(m_lock); ///< claimed and, at the last claim, without an answer
    QVector<Answer> m_answers GUARDED_BY(m_lock);  ///< since the last claim
    QSet<qint64> m_answeredIds GUARDED_BY(m_lock); ///< of m_answers
    int m_fd GUARDED_BY(m_lock) = -1;
    qint64 m_size GUARDED_BY(m_lock) = 0; ///< of the file, where the next answer goes
};
