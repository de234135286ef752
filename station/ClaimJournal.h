#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <memory>

class ClaimStrategy;

/**
 * The rows this station has claimed and not yet answered, in a file beside its spool, so that
 * a stop or a restart gives them back at once instead of leaving them to another station's
 * upkeep a minute later. It holds the slice being submitted: rows are submitted in the order
 * claimed, and a slice is answered in full before the next is claimed, so the rows past the
 * answered ones were never put on the wire. Each slice is written before its first request;
 * a SIGKILL leaves it on disk (no flush to the platter: after a power cut the upkeep returns
 * the rows as before). Only claims younger than TakeBackSecs are given back: an older one may
 * have been given back by the pass or returned by an upkeep, and be another station's by now.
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

    /** Wraps a claim strategy so that every slice it claims is recorded here first. */
    std::unique_ptr<ClaimStrategy> recording(std::unique_ptr<ClaimStrategy> claim);

    /** A new slice was claimed at `when`; the previous slice has been answered in full. */
    void claimed(const QVector<qint64>& msgIds, const QDateTime& when);
    /** One more row of the slice has been answered (rows are answered as they were sent). */
    void answered();

    /** Rows of the slice that never went on the wire and are still young enough to give back. */
    QVector<qint64> unsubmitted(const QDateTime& now) const;
    /** Those rows have been given back: only the submitted ones stay recorded. */
    void forgetUnsubmitted();

    /** What an earlier run left claimed (read at opening), still young enough to give back. */
    QVector<qint64> leftOver(const QDateTime& now) const;
    /** Those rows have been given back (or are too old to): the file no longer names them. */
    void forgetLeftOver();

    /** The statement that gives the rows back, for those still claimed. */
    static QString releaseStatement(const QVector<qint64>& msgIds);

private:
    struct Row {
        qint64 msgId = 0;
        qint64 claimedMs = 0; ///< ms since the epoch
    };
    void write();
    static QVector<qint64> young(const QVector<Row>& rows, const QDateTime& now);

    QString m_file;
    int m_fd = -1;
    QVector<Row> m_leftOver; ///< from the last run
    QVector<Row> m_slice;
    qsizetype m_answered = 0;
};
