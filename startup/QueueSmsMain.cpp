// smsclient-queue: inserts outgoing messages into MTSMS of the configured store, as a business
// application would. Used by scripts/run to give a newcomer something to send.
#include "common/CommandLine.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/ProgramPaths.h"
#include "store/coConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("smsclient-queue"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SMSCLIENT_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Queues outgoing messages: one MTSMS row (pending) per DEST TEXT pair."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOpt(QStringLiteral("config"),
                                       QStringLiteral("smsclient's settings file."),
                                       QStringLiteral("FILE"));
    parser.addOption(configOpt);
    parser.addPositionalArgument(
        QStringLiteral("DEST TEXT"),
        QStringLiteral("Destination number and message text, repeatable."));
    processCommandLine(parser, app);

    // Neither stream is flushed by hand; their destructors write the buffered text on every return
    // from main.
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    // Arguments are read in twos, so an odd count means a destination without a text. With three
    // arguments nothing is queued, not even the first full pair, because this test comes before
    // the store is opened.
    if (args.isEmpty() || args.size() % 2 != 0) {
        err << "smsclient-queue: give pairs of DEST TEXT (see --help)\n";
        return 2;
    }
    if (!parser.isSet(configOpt) || parser.value(configOpt).trimmed().isEmpty()) {
        err << "smsclient-queue: --config FILE is required\n";
        return 2;
    }
    // A mistyped name must not turn into a new empty settings file and an empty store.
    if (const QFileInfo file(parser.value(configOpt)); !file.isFile()) {
        err << "smsclient-queue: no settings file " << file.filePath()
            << " (--config names the settings file of a station that has run)\n";
        return 2;
    }
    const ProgramPaths paths = ProgramPaths::fromConfigFile(parser.value(configOpt));
    try {
        Connection conn(paths.programFolder);
        conn.Open(coConfig(paths).ConnectString());
        // i moves by two: four arguments give i = 0 and 2, each with its destination at i and its
        // text at i + 1. The values are passed apart from the statement, so quotes in a text need
        // no escaping here. A DbError leaves the loop at once, so later pairs are not tried and no
        // count is printed.
        for (qsizetype i = 0; i < args.size(); i += 2)
            conn.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES (?,?)"),
                         {args[i], args[i + 1]});
        out << "smsclient-queue: " << args.size() / 2 << " message(s) queued\n";
        return 0;
    } catch (const DbError& e) {
        // Status 1 is a store failure; 2 above is a command line refused before the store was
        // touched.
        err << "smsclient-queue: " << e.description() << '\n';
        return 1;
    }
}
