#pragma once

#include <QString>
#include <functional>
#include <memory>

/**
 * One of the window's timers: an interval, an enabled switch and a tick. Switching it on again
 * or changing its interval starts the interval afresh. Tests replace it to fire ticks by hand.
 */
class DispatchTimer {
public:
    virtual ~DispatchTimer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;

    /** Called on every tick while enabled. */
    std::function<void()> onTick;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    /** A disabled timer with the given design interval. */
    virtual std::unique_ptr<DispatchTimer> create(const QString& name, int intervalMs) = 0;
};
