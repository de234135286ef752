#pragma once

#include "MemoryPropertyBag.h"

#include <QString>
#include <QStringList>

/**
 * The stored panel list of the main window's bar `stb`: twelve panels, a notice, the
 * publisher's name, and a right-aligned label before each of the five keyed counters
 * "total", "normal", "successed", "failed", "mosms".
 */
QString mainWindowPanelString();

/** The keys of the five counters, in their order on the bar. */
QStringList mainWindowCounterKeys();

/** The saved properties of `stb`: its Font "宋体" 9 and `panelString` (empty: the list above). */
MemoryPropertyBag mainWindowStatusBarProperties(const QString& panelString = {});

/** Height of `stb` in twips (23 pixels). */
constexpr int kMainWindowStatusBarHeight = 345;
