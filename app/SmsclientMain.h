#pragma once

#include "ProgramPaths.h"

#include <QString>
#include <QStringList>

class QCoreApplication;

/** What the command line asks for. */
struct SmsclientOptions {
    ProgramPaths paths;
    bool headless = false;
    bool createTables = false;
    QStringList settings; ///< --set Section.Key[=Value]
};

/** Opens the main window; the window target provides it. Creates the QApplication itself. */
using WindowRunner = int (*)(int& argc, char** argv);

/**
 * The one start-up of every smsclient binary: parses the command line and runs the chosen
 * mode. runWindow is null in a build without windows.
 */
int smsclientMain(int argc, char** argv, WindowRunner runWindow);

/** Parses the command line of a running application (prints help or errors and exits). */
SmsclientOptions parseSmsclientOptions(const QCoreApplication& app);

/** `smsclient --headless`: the dispatcher without windows until SIGTERM/SIGINT. Exit status. */
int runHeadless(const ProgramPaths& paths);
