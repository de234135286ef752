#include "CreateTables.h"
#include "ProgramPaths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("smsclient"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "SMS callout station: sends the queued rows of MTSMS through the SMS gateway and stores "
        "incoming messages in MOSMS."));
    parser.addHelpOption();
    const QCommandLineOption configOpt(QStringLiteral("config"),
                                       QStringLiteral("Settings file (default: <program>.ini beside the executable)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption createOpt(QStringLiteral("create-tables"),
                                       QStringLiteral("Create the message tables in the configured database and exit."));
    parser.addOption(configOpt);
    parser.addOption(createOpt);
    parser.process(app);

    const ProgramPaths paths = parser.isSet(configOpt)
                                   ? ProgramPaths::fromConfigFile(parser.value(configOpt))
                                   : ProgramPaths::fromExecutable(QCoreApplication::applicationFilePath());
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.isSet(createOpt))
        return createTablesCommand(paths, out, err);
    parser.showHelp(0);
}
