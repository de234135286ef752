/*
 * Fans each dispatcher event out, synchronously on the caller's thread, through one private loop
 * that calls the same method on the registered observers in the order they were added.
 */
#pragma once

#include "station/DispatcherObserver.h"

#include <vector>

/** Hands every call on to each observer in turn; the dispatcher holds only one. */
class ObserverList final : public DispatcherObserver {
public:
    void add(DispatcherObserver* o) {
        /* ServiceSupport passes its metrics pointer unconditionally, and that is null when no
           MetricsAddress is set; skipping it here lets the loop call through every entry
           unchecked. */
        if (o)
            m_observers.push_back(o);
    }

    void databaseConnected(bool c) override {
        each([&](auto* o) { o->databaseConnected(c); });
    }
    void gatewayLoggedOn(bool l) override {
        each([&](auto* o) { o->gatewayLoggedOn(l); });
    }
    void rowsClaimed(int n) override {
        each([&](auto* o) { o->rowsClaimed(n); });
    }
    void submitStarting() override {
        each([](auto* o) { o->submitStarting(); });
    }
    void submitDone(qint32 rc) override {
        each([&](auto* o) { o->submitDone(rc); });
    }
    void incomingStored() override {
        each([](auto* o) { o->incomingStored(); });
    }
    void sendPassDone() override {
        each([](auto* o) { o->sendPassDone(); });
    }
    void countersRefreshed(const StationCounters& c) override {
        each([&](auto* o) { o->countersRefreshed(c); });
    }
    void rowsSpooled(int n) override {
        each([&](auto* o) { o->rowsSpooled(n); });
    }
    void unloading() override {
        each([](auto* o) { o->unloading(); });
    }
    void settingsReloaded(const QString& problems) override {
        each([&](auto* o) { o->settingsReloaded(problems); });
    }

private:
    /* Must not be re-entered by add(): a push_back during the loop may reallocate the vector and
       invalidate its iterators. */
    template <typename F> void each(F f) {
        for (DispatcherObserver* o : m_observers)
            f(o);
    }
    /* Not owned, so each observer must outlive the last event; one added twice is called twice. */
    std::vector<DispatcherObserver*> m_observers;
};
