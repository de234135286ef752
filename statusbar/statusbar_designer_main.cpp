// statusbar-designer: edits a PanelString file with the bar's property page.
#include "StatusBarDesigner.h"
#include "common/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

const QString kName = QStringLiteral("statusbar-designer");

// Shared by both branches of main, so help and option errors are the same with and without a
// display.
void describe(QCommandLineParser& parser, const QCommandLineOption& mainList) {
    parser.setApplicationDescription(
        QStringLiteral("Edits a status bar panel list (PanelString file) with the Panels page."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("PanelString file to open (UTF-8)."));
    parser.addOption(mainList);
}

// A variable that is set but empty counts as missing. QT_QPA_PLATFORM is enough by itself, since a
// platform such as offscreen needs no display server.
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    const QCommandLineOption mainList(QStringLiteral("main-window"),
                                      QStringLiteral("Start from the main window's panel list."));
    if (!hasDisplay()) {
        // Qt aborts without a display; --help and option errors need none, so answer those first.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(kName);
        QCoreApplication::setApplicationVersion(QStringLiteral(SMSCLIENT_VERSION));
        QCommandLineParser parser;
        describe(parser, mainList);
        processCommandLine(parser, app);
        std::fprintf(stderr, "statusbar-designer: no display (set DISPLAY, or QT_QPA_PLATFORM)\n");
        // Code 2 marks a missing display, 1 a file that could not be opened.
        return 2;
    }
    // Only one application object may exist at a time; the branch above returns before this one is
    // made.
    QApplication app(argc, argv);
    QApplication::setApplicationName(kName);
    QApplication::setApplicationVersion(QStringLiteral(SMSCLIENT_VERSION));
    QCommandLineParser parser;
    describe(parser, mainList);
    processCommandLine(parser, app);

    // Declared after app, so the window is destroyed before the application object it depends on.
    StatusBarDesigner designer;
    if (parser.isSet(mainList))
        designer.loadMainWindowList();
    // Handled after --main-window, so with both given the file is opened second. Only the first
    // file argument is used, and a failure ends the program before a window appears.
    if (!parser.positionalArguments().isEmpty()) {
        QString error;
        if (!designer.openFile(parser.positionalArguments().first(), &error)) {
            std::fprintf(stderr, "statusbar-designer: %s\n", qPrintable(error));
            return 1;
        }
    }
    designer.show();
    return app.exec();
}
