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

/** What the checks need of the program that was run. */
struct SettingContext {
    QString program = QStringLiteral("smsclient"); ///< begins each refusal
    /** Where relative file names resolve; empty: files are not looked at. */
    QString programFolder;
    /** Further checks (the keys of what a service adds): the reason for a refusal, or empty. */
    std::function<QString(const QString& section, const QString& key, const QString& value)> check;
};

/**
 * Reads and checks `--set` items in order: the key, then the value as the program will read
 * it (ranges, forms, file names). An item without '=' takes the next line of
 * `readLine` (a null text at the end of the input). Nothing is written here: the caller writes
 * only when every item passed.
 */
SettingArguments parseSettingArguments(const QStringList& items,
                                       const std::function<QString()>& readLine,
                                       const SettingContext& context = {});
