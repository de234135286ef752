#pragma once

class QGuiApplication;
class frmMain;

/**
 * The desktop session ending (the session manager's commit request, or the application
 * quitting) closes the window as a system shutdown does: reason 2, no question.
 */
void closeAtSessionEnd(QGuiApplication& app, frmMain& window);
