#pragma once

#include <QString>

class Connection;

/**
 * What the server behind a connection says of itself where it matters to the station, asked
 * once per connection: whether its commits wait for a standby, whether it is one node of a
 * Galera cluster, and which host answered (a string may name several). Engines that cannot say
 * leave everything unset.
 */
struct ServerTraits {
    /**
     * PostgreSQL with standbys: synchronous ones named, or a replication slot or a standby's
     * connection, as a pair's primary has while its standby is away (pg_auto_failover names it
     * again once it is back, within the same connection of the station's).
     */
    bool replicated = false;
    /** MariaDB as a node of a Galera cluster: row locks hold on that node alone. */
    bool galera = false;
    /** "host:port" as the server names itself; empty when it does not say. */
    QString address;

    /** Asks the server; a statement it refuses leaves its part unset. Never throws. */
    static ServerTraits ask(Connection& conn);
};
