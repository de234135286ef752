#pragma once

#include "store/ProgramPaths.h"

#include <QString>
#include <QStringList>
#include <memory>

class QCoreApplication;
class ServiceStartUp;

/** Which program is starting: the one with the main window, or the service without it. */
enum class Program { Smsclient, Smsclientd };

/** What the command line asks for. */
struct SmsclientOptions {
    ProgramPaths paths;
    bool configGiven = false; ///< --config named the file (else paths are beside the executable)
    bool headless = false;
    bool createTables = false;
    QStringList settings; ///< --set Section.Key[=Value]
};

/**
 * What the main window adds to the start-up; the window target provides it. The start-up
 * itself needs no display: it reads the command line, runs the console modes and the service,
 * and hands over to this part only to open the window.
 */
class WindowStartUp {
public:
    virtual ~WindowStartUp() = default;
    /** The application object the window needs, made before the command line is read. */
    virtual std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) = 0;
    /** The main window until it closes; the exit status. */
    virtual int run(QCoreApplication& app, const SmsclientOptions& options) = 0;
};

/**
 * `smsclient`: parses the command line and runs the chosen mode. window is null in a build
 * without windows; service serves `--headless`.
 */
int smsclientMain(int argc, char** argv, WindowStartUp* window, ServiceStartUp& service);

/** `smsclientd`: the same station as a service, without windows; the same console modes. */
int smsclientdMain(int argc, char** argv, ServiceStartUp& service);

/** Parses the command line of a running application (prints help, version or errors and
 * exits). */
SmsclientOptions parseSmsclientOptions(const QCoreApplication& app, Program program);

/** `smsclient --headless`: the dispatcher without windows until SIGTERM/SIGINT. Exit status. */
int runHeadless(const ProgramPaths& paths, ServiceStartUp& service);
