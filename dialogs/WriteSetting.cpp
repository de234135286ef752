#include "WriteSetting.h"

#include <coConfig.h>

namespace {
/** Clear values read back cut to this many bytes, as the profile functions' buffer does. */
constexpr qsizetype ReadLimitBytes = 255;
} // namespace

bool WriteSetting(coConfig& config, const QString& key, const QString& section,
                  const QString& value) {
    config.setLocalConfig(key, section, value);
    const QString back = config.LocalConfig(key, section);
    if (back == value)
        return true;
    // A clear value keeps one line: a line break in it is stored as a blank.
    QString oneLine = value;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (back == oneLine)
        return true;
    // A long clear value is stored whole but reads back cut.
    return oneLine.toUtf8().size() > ReadLimitBytes && !back.isEmpty() && oneLine.startsWith(back);
}
