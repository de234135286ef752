#include "RunWindow.h"

#include "QtChineseTranslation.h"
#include "SessionEnd.h"
#include "WindowSettingsPlace.h"
#include "common/Clock.h"
#include "frmMain.h"
#include "startup/InstanceLock.h"
#include "startup/TerminationSignals.h"
#include "station/QtDispatchTimer.h"

#include <QApplication>
#include <cstdio>

std::unique_ptr<QCoreApplication> MainWindowStartUp::makeApplication(int& argc, char** argv) {
    // The account page's web view shares OpenGL contexts; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return std::make_unique<QApplication>(argc, argv);
}

int MainWindowStartUp::run(QCoreApplication& app, const SmsclientOptions& options) {
    auto& gui = static_cast<QApplication&>(app);
    installQtChineseTranslation(gui);
    const ProgramPaths paths = windowProgramPaths(options.configGiven, options.paths,
                                                  QCoreApplication::applicationFilePath());
    const InstanceLock lock(paths.iniFile);
    if (!lock.acquired()) {
        std::fprintf(stderr, "%s\n", qPrintable(lock.refusal()));
        return InstanceLock::AlreadyRunningStatus;
    }

    const SystemClock clock;
    QtTimerFactory timers;
    // Outlives the window, so that the stop deadline also bounds the station's end.
    TerminationSignals termination;
    frmMain window(paths, clock, timers);
    // A termination signal closes as a shutdown does: no question.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &window,
                     [&window] { window.requestClose(2); });
    closeAtSessionEnd(gui, window);
    termination.setLastWords([&window] { window.secureForExit(); });
    // Once a close is under way the process ends within the deadline, whatever the peers do:
    // also when the station's thread is held by a request that does not come back.
    QObject::connect(&window, &frmMain::closing, &termination,
                     [&termination] { termination.startStopDeadline(); });
    window.show();
    const int rc = QApplication::exec();
    termination.startStopDeadline();
    // The station may still be taking the answers on the wire: its last words stay until it ends.
    window.stopStation();
    termination.setLastWords({});
    return rc;
}
