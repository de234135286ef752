/*
 * Declares a QTimer-backed timer and the factory that hands it out as a DispatchTimer; ticks
 * arrive only while the owning thread runs its event loop.
 */
#pragma once

#include "DispatchTimer.h"

#include <QTimer>

/** A DispatchTimer on a QTimer of the calling (window) thread. */
class QtDispatchTimer final : public DispatchTimer {
public:
    explicit QtDispatchTimer(int intervalMs);
    void setInterval(int ms) override;
    int interval() const override;
    void setEnabled(bool on) override;
    bool isEnabled() const override;

private:
    QTimer m_timer;
};

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<DispatchTimer> create(const QString& name, int intervalMs) override;
};
