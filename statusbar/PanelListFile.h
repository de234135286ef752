#pragma once

#include <QString>

/**
 * A panel list file as the designer saves it: UTF-8 (a leading U+FEFF dropped), CR LF between
 * panels, none after the last. Line feeds an editor made of the CR LF are taken back.
 * Returns false, with *error set, when the file cannot be read or is not UTF-8.
 */
bool readPanelListFile(const QString& path, QString& panelString, QString* error = nullptr);
