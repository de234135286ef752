#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

/** One checked `--set Section.Key[=VALUE]` item, ready to be written. */
struct SettingArgument {
    QString name; ///< "Section.Key" as given
    QString section;
    QString key;
    QString value;
};

/** Every item checked, or the first refusal as a line for standard error. */
struct SettingArguments {
    QList<SettingArgument> settings;
    QString refusal; ///< empty when every item passed
    bool ok() const { return refusal.isEmpty(); }
};

/**
 * Reads and checks `--set` items in order. An item without '=' takes the next line of
 * `readLine` (a null text at the end of the input). Nothing is written here: the caller writes
 * only when every item passed.
 */
SettingArguments parseSettingArguments(const QStringList& items,
                                       const std::function<QString()>& readLine);
