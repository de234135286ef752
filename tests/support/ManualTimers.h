#pragma once

#include "OnThread.h"
#include "common/Clock.h"
#include "station/DispatchTimer.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <limits>
#include <mutex>

/**
 * A timer that only ticks when the test says so; it keeps its due time on the ManualClock. It
 * ticks on the thread that made it, as a QTimer would (a window test's station has its own).
 */
class ManualTimer final : public DispatchTimer {
public:
    ManualTimer(const ManualClock& clock, int intervalMs)
        : m_clock(clock), m_interval(intervalMs) {}

    void setInterval(int ms) override {
        m_interval = ms;
        m_due = nowMs() + ms;
    }
    int interval() const override { return m_interval; }
    void setEnabled(bool on) override {
        if (on && !m_enabled)
            m_due = nowMs() + m_interval;
        m_enabled = on;
    }
    bool isEnabled() const override { return m_enabled; }

    qint64 due() const { return m_due; }
    /** One tick, as the event loop would raise it; re-arms first, like a periodic timer. */
    void fire() {
        m_due = nowMs() + m_interval;
        if (onTick)
            onTick();
    }
    /** Lives on the timer's thread. */
    QObject& home() { return m_home; }

private:
    qint64 nowMs() const { return m_clock.now().toMSecsSinceEpoch(); }
    const ManualClock& m_clock;
    QObject m_home;
    // Set on the timer's thread, read by the test's between the ticks.
    std::atomic<int> m_interval;
    std::atomic<bool> m_enabled = false;
    std::atomic<qint64> m_due = 0;
};

/** Makes ManualTimers and moves the clock through their ticks in time order. */
class ManualTimers final : public TimerFactory {
public:
    explicit ManualTimers(ManualClock& clock) : m_clock(clock) {}
    ~ManualTimers() override = default;

    std::unique_ptr<DispatchTimer> create(const QString& name, int intervalMs) override {
        auto t = std::make_unique<ManualTimer>(m_clock, intervalMs);
        const std::lock_guard lock(m_lock);
        m_timers[name] = t.get();
        return t;
    }
    ManualTimer& operator[](const QString& name) {
        const std::lock_guard lock(m_lock);
        return *m_timers.value(name);
    }

    /**
     * Moves the clock forward by ms, firing every enabled timer as its due time comes (the
     * earliest first), each on its own thread while this one waits. A tick may move the clock
     * itself, through the host's yield. Before each choice the timers' threads have run what
     * was passed to them (a window shown, a command), so they have armed what it arms.
     */
    void advance(qint64 ms) {
        const qint64 target = m_clock.now().toMSecsSinceEpoch() + ms;
        for (;;) {
            settle();
            ManualTimer* next = nullptr;
            for (ManualTimer* t : timers())
                if (t->isEnabled() && t->due() <= target && (!next || t->due() < next->due()))
                    next = t;
            if (!next)
                break;
            if (next->due() > m_clock.now().toMSecsSinceEpoch())
                m_clock.set(QDateTime::fromMSecsSinceEpoch(next->due()));
            runOnThreadOf(next->home(), [next] { next->fire(); });
        }
        if (m_clock.now().toMSecsSinceEpoch() < target)
            m_clock.set(QDateTime::fromMSecsSinceEpoch(target));
    }

private:
    QList<ManualTimer*> timers() {
        const std::lock_guard lock(m_lock);
        return m_timers.values();
    }
    /** Every other thread with a timer has run what was passed to it before now. */
    void settle() {
        QList<QThread*> done{QThread::currentThread()};
        for (ManualTimer* t : timers()) {
            if (done.contains(t->home().thread()))
                continue;
            done << t->home().thread();
            runOnThreadOf(t->home(), [] {});
        }
    }

    ManualClock& m_clock;
    std::mutex m_lock; // timers are made on the window's thread and on a station's
    QMap<QString, ManualTimer*> m_timers;
};
