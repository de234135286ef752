#pragma once

#include "store/ProgramPaths.h"

#include <QDialog>
#include <QString>

class QPushButton;
class QWebEngineView;

/**
 * "帐户资料": the gateway's account page in an embedded browser. The password travels only in
 * the page address, as the gateway requires; no control of this window shows it.
 */
class frmAccountInfo : public QDialog {
    Q_OBJECT
public:
    explicit frmAccountInfo(ProgramPaths paths, QWidget* parent = nullptr);

    /** The address navigated to when the window opened. */
    QString Address() const { return m_address; }

    QWebEngineView* webAccount = nullptr;
    QPushButton* cmdExit = nullptr;

    /**
     * Qt WebEngine's sandbox cannot run as root: switches it off then, and only then. Must run
     * before the first web view exists; the constructor calls it.
     */
    static void prepareWebEngine();

    /** The page needs `contents` (its size in the view): the window grows to show it without
     * scroll bars, as far as the screen allows, never below its designed size. */
    void growToContents(const QSize& contents);

private:
    /** Asks the page for its size in CSS pixels, then grows to it. */
    void measurePage();
    void useDesignedFace();

    QString m_address;
};
