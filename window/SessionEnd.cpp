/*
 * Ties two signals to the same close request, so one session end can ask the window to close more
 * than once.
 */
#include "SessionEnd.h"

#include "frmMain.h"

#include <QGuiApplication>
#include <QSessionManager>

void closeAtSessionEnd(QGuiApplication& app, frmMain& window) {
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.requestClose(2); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.requestClose(2); });
}
