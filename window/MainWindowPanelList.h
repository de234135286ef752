#pragma once

#include "store/ProgramPaths.h"

#include <QString>

/** The panel list the main window's status bar starts with. */
struct MainWindowPanelList {
    QString panelString; ///< empty: the designed panels
    QString file;        ///< the file [Window] PanelFile names, resolved; empty when unset
    QString problem;     ///< why the file was not used (one log line), else empty
};

/** Reads the file `[Window] PanelFile` names (relative to the program folder). */
MainWindowPanelList readMainWindowPanelList(const ProgramPaths& paths);

/** The log line for a panel list file that could not be used. */
QString panelListProblemLine(const QString& file, const QString& why);
