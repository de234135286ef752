#pragma once

#include <QString>

/**
 * Whether a `--set` value is one the program will take as it reads the key (ranges, forms, file
 * names), so that a value it would refuse or quietly replace is never written. Returns the
 * reason for a refusal, or an empty text. Relative file names resolve against `programFolder`
 * as the program resolves them; with an empty folder files are not looked at.
 */
QString settingValueProblem(const QString& section, const QString& key, const QString& value,
                            const QString& programFolder);

/** Whether settingValueProblem looks at this key's value at all. */
bool settingValueChecked(const QString& section, const QString& key);
