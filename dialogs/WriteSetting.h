#pragma once

#include <QString>

class coConfig;

/**
 * Writes one value of the INI file through `config` and reads it back. coConfig swallows write
 * failures (a folder that cannot be written, a secret without its key), so the read-back is what
 * tells a dialog whether its save took; false stops the save there and leaves `Canceled` set.
 */
bool WriteSetting(coConfig& config, const QString& key, const QString& section,
                  const QString& value);
