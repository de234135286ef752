#pragma once

#include "store/ProgramPaths.h"
#include "store/coConfig.h"

#include <QString>

/**
 * The settings a station under test runs on, written into its settings file: the store as the
 * database kind "Other" with its connection string, and the gateway's host with the demo
 * account of the simulator.
 */
namespace StationSettings {

inline constexpr char Account[] = "demo";
inline constexpr char Password[] = "demo-pw";

inline void write(const ProgramPaths& paths, const QString& section, const QString& key,
                  const QString& value) {
    coConfig(paths).setLocalConfig(key, section, value);
}

inline void writeStore(const ProgramPaths& paths, const QString& connectString) {
    write(paths, QStringLiteral("Database"), QStringLiteral("DBType"), QStringLiteral("Other"));
    write(paths, QStringLiteral("Database"), QStringLiteral("ConnectString"), connectString);
}

/** The gateway's host and the demo account's name, without its password. */
inline void writeAccount(const ProgramPaths& paths, const QString& host) {
    write(paths, QStringLiteral("Gateway"), QStringLiteral("Host"), host);
    write(paths, QStringLiteral("Gateway"), QStringLiteral("UID"), QString::fromLatin1(Account));
}

/** writeAccount() and the demo account's password. */
inline void writeGateway(const ProgramPaths& paths, const QString& host) {
    writeAccount(paths, host);
    write(paths, QStringLiteral("Gateway"), QStringLiteral("PWD"), QString::fromLatin1(Password));
}

} // namespace StationSettings
