#pragma once

#include "store/ProgramPaths.h"

#include <QString>

/**
 * The settings each side of the station was started with, to tell at a reload which side must
 * start again: the database (kind, connection and batch size) and the gateway (address,
 * account, authority file, sessions, rate cap). Protected values are compared unprotected and
 * never shown.
 */
struct SettingsSnapshot {
    QString database;
    QString gateway;

    static SettingsSnapshot read(const ProgramPaths& paths);
};
