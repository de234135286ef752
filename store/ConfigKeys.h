#pragma once

#include <QString>

/** One key of the INI file. Defaults are applied by the readers named in each comment. */
struct ConfigKeyInfo {
    const char* section;
    const char* key;
    const char* defaultValue;
    bool isProtected; ///< stored as a protected value, never in clear
};

/** Every key the program uses; there are no others. */
namespace ConfigKeys {
inline constexpr char Database[] = "Database";
inline constexpr char Gateway[] = "Gateway";
inline constexpr char Service[] = "Service";
inline constexpr char Window[] = "Window";

// "Microsoft Access", "Microsoft SQL Server" or "Other"; empty means not configured yet.
inline constexpr ConfigKeyInfo DBType{Database, "DBType", "", false};
inline constexpr ConfigKeyInfo AccessFile{Database, "AccessFile", "RUZ_Odi.MDB", false};
inline constexpr ConfigKeyInfo Server{Database, "Server", "", false};
inline constexpr ConfigKeyInfo DatabaseName{Database, "Database", "", false};
inline constexpr ConfigKeyInfo DbUID{Database, "UID", "", false};
inline constexpr ConfigKeyInfo DbPWD{Database, "PWD", "", true};
inline constexpr ConfigKeyInfo ConnectString{Database, "ConnectString", "", true};
inline constexpr ConfigKeyInfo LogStyle{Database, "LogStyle", "0", false};
// Most rows one send pass takes; the rest wait for the next pass half a second later.
inline constexpr ConfigKeyInfo BatchSize{Database, "BatchSize", "5000", false};
// 1: the send pass starts as soon as a row is inserted, not only at its half-second tick.
inline constexpr ConfigKeyInfo WakeOnInsert{Database, "WakeOnInsert", "0", false};
// Empty is a missing setting: there is no gateway host of our own.
inline constexpr ConfigKeyInfo Host{Gateway, "Host", "", false};
inline constexpr ConfigKeyInfo GatewayUID{Gateway, "UID", "", false};
inline constexpr ConfigKeyInfo GatewayPWD{Gateway, "PWD", "", true};
// Gateway sessions with a submission in flight at once; 1 submits one message after the other.
inline constexpr ConfigKeyInfo Connections{Gateway, "Connections", "1", false};
// Most submissions started in any one second, as the provider's contract sets; 0 is no cap.
inline constexpr ConfigKeyInfo MaxRate{Gateway, "MaxRate", "0", false};

// PEM file of a private authority for an https Host; empty trusts the system store only.
inline constexpr ConfigKeyInfo CAFile{Gateway, "CAFile", "", false};
// Where the metrics endpoint listens ("127.0.0.1:9464"); empty: no endpoint.
inline constexpr ConfigKeyInfo MetricsAddress{Service, "MetricsAddress", "", false};
// A panel list file the designer saved, for the main window's status bar (relative to the
// program folder); empty: the designed panels.
inline constexpr ConfigKeyInfo PanelFile{Window, "PanelFile", "", false};

inline constexpr ConfigKeyInfo all[] = {
    DBType,        AccessFile,  Server,    DatabaseName, DbUID,          DbPWD,
    ConnectString, LogStyle,    BatchSize, WakeOnInsert, Host,           GatewayUID,
    GatewayPWD,    Connections, MaxRate,   CAFile,       MetricsAddress, PanelFile};

/** "PWD" in any section and "ConnectString" are stored protected (names match without case). */
inline bool isProtectedKey(const QString& key) {
    const QString k = key.trimmed();
    for (const ConfigKeyInfo& info : all)
        if (info.isProtected && k.compare(QLatin1String(info.key), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

inline QString name(const char* text) {
    return QString::fromLatin1(text);
}
} // namespace ConfigKeys
