#pragma once

#include <QString>
#include <QtGlobal>

/** The status bar's five counters as the last refresh counted them. */
struct StationCounters {
    qint32 total = 0;
    qint32 pending = 0;
    qint32 sent = 0;
    qint32 failed = 0;
    qint32 received = 0; ///< incoming messages of today

    friend bool operator==(const StationCounters&, const StationCounters&) = default;
};

/**
 * What a service manager or a monitoring endpoint wants to hear from the dispatcher. The
 * dispatcher calls these at the points where its state changes; every default does nothing,
 * so an observer overrides only what it uses. Calls come on the dispatcher's thread.
 */
class DispatcherObserver {
public:
    virtual ~DispatcherObserver() = default;

    virtual void databaseConnected(bool /*connected*/) {}
    virtual void gatewayLoggedOn(bool /*loggedOn*/) {}
    /** A send pass claimed this many rows and is about to submit them. */
    virtual void rowsClaimed(int /*count*/) {}
    /** The next submission goes to the gateway now; submitDone follows with its result. */
    virtual void submitStarting() {}
    /** The gateway's (or the client's own) result: above 0 accepted, 0 refused, below failed. */
    virtual void submitDone(qint32 /*rc*/) {}
    virtual void incomingStored() {}
    /** A send pass ended, however it ended. */
    virtual void sendPassDone() {}
    virtual void countersRefreshed(const StationCounters& /*counters*/) {}
    /** Rows held outside the database because it could not take them yet. */
    virtual void rowsSpooled(int /*count*/) {}
    /** The close was accepted; the dispatcher stops next. */
    virtual void unloading() {}
    /** A reload: empty when the settings were taken, else why the station runs on as it was. */
    virtual void settingsReloaded(const QString& /*problems*/) {}

    /** The observer that hears nothing, used while none is set. */
    static DispatcherObserver& none() {
        static DispatcherObserver nobody;
        return nobody;
    }
};
