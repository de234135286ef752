#pragma once

#include "ConnectionString.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

/**
 * A libpq connection of its own that LISTENs on one PostgreSQL channel and says when a notice
 * came: the station's ODBC connection cannot receive notices. It runs on its own thread, which
 * only waits on the socket and calls the events; after a loss it connects again by itself, with
 * growing pauses. Constructed and destroyed on one thread (the station's); the events come on the
 * listener's thread and must only hand over to another thread.
 */
class InsertListener {
public:
    /** libpq connection keywords and their values. */
    using Parameters = std::map<std::string, std::string>;

    struct Events {
        /** LISTEN is in place (at the start and after each loss): notices from here on come. */
        std::function<void()> listening;
        /** One or more notices came on the channel. */
        std::function<void()> notified;
        /** The connection failed or was lost; the text is libpq's, passwords masked. */
        std::function<void(const QString& reason)> lost;
    };

    /** Longest pause between two tries after a loss. */
    static constexpr int MaxRetryMs = 30000;

    /**
     * libpq's parameters for the PostgreSQL ODBC driver's connection string `items` (Server,
     * Port, Database, UID, PWD, SSLmode and their other spellings, then pqopt's settings; a
     * failover pair's host and port lists as they are); null when the string names no server
     * (a DSN), whose settings only the ODBC driver can read.
     */
    static std::optional<Parameters> parametersFor(const QList<ConnectionStringItem>& items);

    /** Starts listening on `channel` (a plain lower-case name). */
    InsertListener(Parameters parameters, std::string channel, Events events);
    /** Ends the thread at once, whatever the server does (a name lookup under way aside). */
    ~InsertListener();
    InsertListener(const InsertListener&) = delete;
    InsertListener& operator=(const InsertListener&) = delete;

private:
    struct Run;
    std::unique_ptr<Run> m_run; ///< the listener thread's state; only the thread touches it
    int m_stopFd = -1;          ///< written once by the destructor; the thread waits on it too
    std::thread m_thread;
};
