/*
 * Flattens the settings of each side into one string, so that two snapshots can be compared with
 * plain string comparison.
 */
#include "SettingsSnapshot.h"

#include "store/ConfigKeys.h"
#include "store/coConfig.h"

namespace {
QString joined(const coConfig& config, std::initializer_list<ConfigKeyInfo> keys) {
    QString out;
    // The separator after each value keeps neighbours apart: "ab","c" and "a","bc" would otherwise
    // join to the same text.
    for (const ConfigKeyInfo& k : keys)
        out += config.LocalConfig(ConfigKeys::name(k.key), ConfigKeys::name(k.section)) +
               QChar(u'\u001f');
    return out;
}
} // namespace

SettingsSnapshot SettingsSnapshot::read(const ProgramPaths& paths) {
    coConfig config(paths);
    SettingsSnapshot s;
    s.database =
        config.ConnectString() + QChar(u'\u001f') +
        joined(config, {ConfigKeys::DBType, ConfigKeys::BatchSize, ConfigKeys::WakeOnInsert});
    s.gateway = joined(config, {ConfigKeys::Host, ConfigKeys::GatewayUID, ConfigKeys::GatewayPWD,
                                ConfigKeys::CAFile, ConfigKeys::Connections, ConfigKeys::MaxRate});
    return s;
}
