#pragma once

#include <QDateTime>
#include <QVector>

/**
 * Keeps submissions under [Gateway] MaxRate per second, as providers' contracts set: starts are
 * spread evenly, one every 1000/MaxRate ms, and no one-second window ever holds more than
 * MaxRate of them, whatever the spacing's rounding or a late caller does. 0 means no cap.
 */
class SendPacer {
public:
    explicit SendPacer(int maxRate = 0);

    int maxRate() const { return m_maxRate; }
    /** A new cap forgets the starts counted under the old one. */
    void setMaxRate(int maxRate);

    /** Milliseconds from `now` until the next submission may start; 0 when it may now. */
    qint64 waitMs(const QDateTime& now) const;
    /** A submission started at `now`. */
    void started(const QDateTime& now);

private:
    int m_maxRate = 0;
    /** The last MaxRate start times (ms since the epoch), oldest at m_next once it is full. */
    QVector<qint64> m_starts;
    qsizetype m_next = 0;
    qint64 m_last = 0;
};
