#pragma once

#include "store/ProgramPaths.h"
#include "tests/support/ManualTimers.h"
#include "tests/support/StationSettings.h"
#include "tools/GatewaySimulator.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <functional>

class QWidget;
class frmMain;

/** Sets an environment variable for one scope (unset: `value` null). */
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

/**
 * What a main window under test runs on: a program folder of its own (or the one given) with a
 * private key file and log folder, the simulator with the demo account (started by the test,
 * which may want a port of its own), a settable clock at 9:30 today and hand-fired timers. The
 * verbs write the settings a test needs and answer the window's dialogs.
 */
class WindowRig {
public:
    /** The store a window test uses unless it brings its own: a file beside the settings. */
    static const QString kStoreFile;

    WindowRig();
    /** Settings in `programFolder` (a TestDatabase's, say); the key file and log stay ours. */
    explicit WindowRig(const QString& programFolder);

    void setConfig(const QString& section, const QString& key, const QString& value);
    /** Writes the database kind "Other" with `connectString`. */
    void configureStore(const QString& connectString = kStoreFile);
    /** Writes the gateway's host (the simulator's unless given) and the demo account's name. */
    void configureAccount(const QString& host = {});
    /** configureAccount() and the demo account's password. */
    void configureGateway(const QString& host = {});
    /** The store and a gateway on a loopback port nobody listens on, until the simulator takes
     * it: the port, 0 if none could be taken. */
    quint16 configureGatewayAway();

    /** The rig's own folder: the key file, the log under state/, the settings unless given. */
    QString folder() const { return m_dir.path(); }

    /** Queues `n` rows to 1380000nnnn from `from` on in the configured store. */
    void queue(int from, int n) const;

    /**
     * The window's station has run what the window passed to it so far (a command, a close),
     * and the window has taken what the station reported meanwhile.
     */
    static void settle(frmMain& window);
    /** Until the window's station has unloaded (true), 30 s at most. */
    static bool waitUntilUnloaded(const frmMain& window);

    /** Answers the next modal dialog from inside its own event loop. */
    static void answerNextModal(std::function<void(QWidget*)> answer);
    /** A loopback port nobody listens on: taken, then given back; 0 if none could be taken. */
    static quint16 closedPort();

private:
    // First: the folder and the environment exist before the paths and the window use them.
    QTemporaryDir m_dir;
    ScopedEnv m_keyFile;
    ScopedEnv m_stateHome;
    QString m_store;

public:
    ProgramPaths paths;
    GatewaySimulator sim;
    ManualClock clock{QDateTime(QDate::currentDate(), QTime(9, 30))};
    ManualTimers timers{clock};
};
