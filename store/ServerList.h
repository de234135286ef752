#pragma once

#include "ConnectionString.h"

#include <QList>
#include <QString>
#include <QStringList>

/**
 * Connection strings that name several database servers, for a station that follows a failover:
 * PostgreSQL through psqlODBC takes `Server=HOST1,HOST2` and hands it to libpq, which tries the
 * hosts in turn (with `target_session_attrs=read-write` in `pqopt` until one takes writes).
 * psqlODBC keeps only 9 characters of `Port`, so two five-digit ports would be cut; libpq also
 * reads the ports from `pqopt={port=P1,P2}`, where a long list is moved.
 */
namespace ServerList {

/** psqlODBC keeps this many characters of Port (its buffer holds 10 with the NUL). */
inline constexpr int PsqlOdbcPortChars = 9;

/** The string's driver is psqlODBC (PostgreSQL). */
bool isPsqlOdbc(const QList<ConnectionStringItem>& items);
/** The hosts of Server (comma-separated); empty when there is no Server. */
QStringList hosts(const QList<ConnectionStringItem>& items);
/** The ports of Port, else of pqopt's port; empty when neither names one. */
QStringList ports(const QList<ConnectionStringItem>& items);

/**
 * What libpq would refuse in a PostgreSQL string's host list (a port per host, or one for all;
 * no empty host or port), or a port that is not a number from 1 to 65535; empty when nothing.
 * Other drivers: always empty.
 */
QString problem(const QList<ConnectionStringItem>& items);

/**
 * The items with a psqlODBC Port (a list of numbers) longer than it keeps moved into pqopt,
 * before what pqopt held; null when there is nothing to move.
 */
std::optional<QList<ConnectionStringItem>> portInPqopt(const QList<ConnectionStringItem>& items);

} // namespace ServerList
