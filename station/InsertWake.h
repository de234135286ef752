#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class DispatchTimer;
class InsertListener;
class PartHost;
class PendingProbe;
class StoreLink;
class TimerFactory;
struct ProgramPaths;

/**
 * [Database] WakeOnInsert=1: the send pass starts as soon as a row is inserted rather than at
 * the send timer's next tick (up to half a second later), for the messages a user waits for
 * (one-time codes). The send timer keeps its ticks; a wake-up only starts a pass early, and
 * never while one is under way: one that comes then is kept and tried again right after it.
 * How an insert is seen depends on the store: PostgreSQL notifies a listener of the station's
 * own (the trigger MTSMS_Inserted, added here to a store made before it); SQLite is looked at
 * every few milliseconds for a change of its file; other stores, and PostgreSQL while its
 * listener has no connection, for a new highest pending MsgID at a short interval. Off (the
 * default) it reads and starts nothing. Calls come on the station's thread.
 */
class InsertWake {
public:
    /** What the wake-up needs of the dispatcher's send cycle. */
    struct SendCycle {
        /** The send timer runs: a pass may come. */
        std::function<bool()> sending;
        /** A pass is under way. */
        std::function<bool()> running;
        /** Starts a pass, as the send timer's tick does. */
        std::function<void()> start;
    };

    /**
     * The look at an SQLite file: one tiny statement, the tables read only after a change. Each
     * look costs some 40 us of a core with the event loop's wake-up, so every 5 ms came to 1 %
     * of one core on an idle station; every 10 ms is half that and adds 5 ms on average.
     */
    static constexpr int FileLookMs = 10;
    /** The look at a server: one indexed statement, a round trip each. */
    static constexpr int ServerLookMs = 25;

    InsertWake(PartHost& host, TimerFactory& timers, const ProgramPaths& paths, StoreLink& store,
               SendCycle cycle);
    ~InsertWake();
    InsertWake(const InsertWake&) = delete;
    InsertWake& operator=(const InsertWake&) = delete;

    /** At each connection: reads the setting and, when on, watches the store. */
    void connected();
    /** Before the connection goes (and at the close): watches nothing more. */
    void disconnected();
    /** True while the setting is on and the store watched. */
    bool watching() const { return m_watching; }
    /** True while a listener of the store's notices is in place (PostgreSQL). */
    bool listening() const { return m_listening; }

private:
    /** PostgreSQL: the trigger, then the listener; the look while it has no connection. */
    void listen();
    /** Looks at the store every `ms` (from now on, until the next connection or a listener). */
    void look(int ms);
    /** A tick of the timer: a look, where one is due, then a pass where one is owed. */
    void tick();
    /** A pass, where one may start now; else kept for the next tick. */
    void wake();
    // The listener's events, on the station's thread.
    void heard();
    void lost(const QString& reason);
    /** Hands an event of the listener's thread to the station's thread, for this connection. */
    void post(std::function<void()> event);

    PartHost& m_host;
    const ProgramPaths& m_paths;
    StoreLink& m_store;
    const SendCycle m_cycle;
    std::unique_ptr<DispatchTimer> m_timer;
    /** The listener's events reach the station's thread through this object. */
    QObject m_context;
    std::unique_ptr<PendingProbe> m_probe;
    std::unique_ptr<InsertListener> m_listener;
    /** Counts connections: an event of a listener already gone is dropped. */
    quint64 m_generation = 0;
    /** A notice is on its way to the station's thread (set by the listener's thread). */
    std::atomic<bool> m_noticePosted{false};
    bool m_watching = false;
    bool m_listening = false;
    /** An insert was seen and no pass has started since. */
    bool m_owed = false;
    /** The newest pending MsgID a pass was started for (the look's). */
    qint64 m_wokenFor = 0;
    qint64 m_seen = 0;
    /** The listener's loss has been told for this connection. */
    bool m_lossTold = false;
};
