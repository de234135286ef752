#pragma once

#include "common/ThreadAnnotations.h"

#include <QDateTime>

/** The local clock. Everything that reads the time takes one of these, so tests can set it. */
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

/** The real local time. */
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

/** A clock that stands still until a test moves it; read and moved from any thread. */
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : m_now(std::move(start)) {}
    QDateTime now() const override EXCLUDES(m_lock) {
        const MutexLock lock(m_lock);
        return m_now;
    }
    void set(const QDateTime& when) EXCLUDES(m_lock) {
        const MutexLock lock(m_lock);
        m_now = when;
    }
    void advanceMs(qint64 ms) EXCLUDES(m_lock) {
        const MutexLock lock(m_lock);
        m_now = m_now.addMSecs(ms);
    }
    void advanceSecs(qint64 s) EXCLUDES(m_lock) {
        const MutexLock lock(m_lock);
        m_now = m_now.addSecs(s);
    }

private:
    // A window test's station reads it on its own thread while the test moves it.
    mutable Mutex m_lock;
    QDateTime m_now GUARDED_BY(m_lock);
};
