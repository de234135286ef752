#pragma once

#include "common/Clock.h"
#include "station/DispatchTimer.h"

#include <QMap>
#include <QString>
#include <limits>

/** A timer that only ticks when the test says so; it keeps its due time on the ManualClock. */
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

private:
    qint64 nowMs() const { return m_clock.now().toMSecsSinceEpoch(); }
    const ManualClock& m_clock;
    int m_interval;
    bool m_enabled = false;
    qint64 m_due = 0;
};

/** Makes ManualTimers and moves the clock through their ticks in time order. */
class ManualTimers final : public TimerFactory {
public:
    explicit ManualTimers(ManualClock& clock) : m_clock(clock) {}
    ~ManualTimers() override = default;

    std::unique_ptr<DispatchTimer> create(const QString& name, int intervalMs) override {
        auto t = std::make_unique<ManualTimer>(m_clock, intervalMs);
        m_timers[name] = t.get();
        return t;
    }
    ManualTimer& operator[](const QString& name) { return *m_timers.value(name); }

    /**
     * Moves the clock forward by ms, firing every enabled timer as its due time comes (the
     * earliest first). A tick may move the clock itself, through the host's yield.
     */
    void advance(qint64 ms) {
        const qint64 target = m_clock.now().toMSecsSinceEpoch() + ms;
        for (;;) {
            ManualTimer* next = nullptr;
            for (ManualTimer* t : std::as_const(m_timers))
                if (t->isEnabled() && t->due() <= target && (!next || t->due() < next->due()))
                    next = t;
            if (!next)
                break;
            if (next->due() > m_clock.now().toMSecsSinceEpoch())
                m_clock.set(QDateTime::fromMSecsSinceEpoch(next->due()));
            next->fire();
        }
        if (m_clock.now().toMSecsSinceEpoch() < target)
            m_clock.set(QDateTime::fromMSecsSinceEpoch(target));
    }

private:
    ManualClock& m_clock;
    QMap<QString, ManualTimer*> m_timers;
};
