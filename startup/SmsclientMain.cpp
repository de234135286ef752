#include "SmsclientMain.h"

#include "HeadlessHost.h"
#include "InstanceLock.h"
#include "ReloadCheck.h"
#include "ReloadSignal.h"
#include "ServiceStartUp.h"
#include "SettingArguments.h"
#include "StationFiles.h"
#include "TerminationSignals.h"
#include "common/Clock.h"
#include "common/CommandLine.h"
#include "station/Dispatcher.h"
#include "station/QtDispatchTimer.h"
#include "store/CreateTables.h"
#include "store/coConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int UsageError = 2;

/** Only --config may come with the window; anything else is for the console modes. */
bool wantsWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 || std::strcmp(argv[i], "-config") == 0) {
            ++i;
            continue;
        }
        if (std::strncmp(argv[i], "--config=", 9) == 0)
            continue;
        return false;
    }
    return true;
}

bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int applySettings(const SmsclientOptions& o, const ServiceStartUp& service, QTextStream& err) {
    // Every value is read and checked before any is written: a refused item, or a value missing
    // from standard input, must not leave half the settings changed (or a password emptied).
    QTextStream in(stdin);
    SettingContext context;
    context.program = QCoreApplication::applicationName();
    context.programFolder = o.paths.programFolder;
    context.check = [&service](const QString& section, const QString& key, const QString& value) {
        return service.settingProblem(section, key, value);
    };
    const SettingArguments parsed = parseSettingArguments(
        o.settings, [&in] { return in.readLine(); }, context);
    if (!parsed.ok()) {
        err << parsed.refusal;
        return UsageError;
    }
    for (const SettingArgument& s : parsed.settings) {
        coConfig config(o.paths);
        config.setLocalConfig(s.key, s.section, s.value);
        // Read back: a failed write must not pass as success.
        if (coConfig(o.paths).LocalConfig(s.key, s.section) != s.value) {
            err << context.program << ": could not write " << s.name << " to " << o.paths.iniFile
                << '\n';
            return 1;
        }
    }
    return 0;
}

} // namespace

SmsclientOptions parseSmsclientOptions(const QCoreApplication& app, Program program) {
    const bool daemon = program == Program::Smsclientd;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("SMS callout station: sends the queued rows of MTSMS through the SMS "
                       "gateway and stores incoming messages in MOSMS. ") +
        (daemon ? QStringLiteral("Runs without windows until SIGTERM or SIGINT; log lines on "
                                 "standard output, diagnostics on standard error.")
                : QStringLiteral("Without options it opens the main window.")));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOpt(
        QStringLiteral("config"),
        daemon ? QStringLiteral("Settings file (default: <program>.ini beside the executable).")
               : QStringLiteral("Settings file (default: <program>.ini beside the executable; "
                                "for the window, where that folder cannot be written, "
                                "~/.config/smsclient/smsclient.ini)."),
        QStringLiteral("FILE"));
    const QCommandLineOption headlessOpt(
        QStringLiteral("headless"),
        QStringLiteral("Run without windows: log lines on standard output, diagnostics on "
                       "standard error; SIGTERM or SIGINT stops it."));
    const QCommandLineOption createOpt(
        QStringLiteral("create-tables"),
        QStringLiteral("Create the message tables in the configured database and exit."));
    const QCommandLineOption setOpt(
        QStringLiteral("set"),
        QStringLiteral("Write one setting and exit (repeatable), e.g. Gateway.Host=127.0.0.1:8080. "
                       "Without '=VALUE' the value is read from standard input. PWD and "
                       "ConnectString are stored protected."),
        QStringLiteral("Section.Key[=VALUE]"));
    parser.addOption(configOpt);
    if (!daemon)
        parser.addOption(headlessOpt);
    parser.addOption(createOpt);
    parser.addOption(setOpt);
    processCommandLine(parser, app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument '%s' (see --help)\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(parser.positionalArguments().first()));
        std::exit(UsageError);
    }

    // An empty name (an unset variable in a script) would put the settings and the store in
    // the root folder.
    if (parser.isSet(configOpt) && parser.value(configOpt).trimmed().isEmpty()) {
        std::fprintf(stderr, "%s: --config needs a file name (see --help)\n",
                     qPrintable(QCoreApplication::applicationName()));
        std::exit(UsageError);
    }

    SmsclientOptions o;
    o.paths = parser.isSet(configOpt)
                  ? ProgramPaths::fromConfigFile(parser.value(configOpt))
                  : ProgramPaths::fromExecutable(QCoreApplication::applicationFilePath());
    o.configGiven = parser.isSet(configOpt);
    o.headless = daemon || parser.isSet(headlessOpt);
    o.createTables = parser.isSet(createOpt);
    o.settings = parser.values(setOpt);
    return o;
}

namespace {
/** The stop deadline waits this long for a console write in progress before ending anyway. */
constexpr std::chrono::milliseconds LastLinesWait{100};
} // namespace

int runHeadless(const ProgramPaths& paths, ServiceStartUp& service) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const InstanceLock lock(paths.iniFile);
    if (!lock.acquired()) {
        err << lock.refusal() << '\n';
        return InstanceLock::AlreadyRunningStatus;
    }
    // Ends after everything below, the dispatcher included, and on every return.
    struct EndService {
        ServiceStartUp& service;
        ~EndService() { service.end(); }
    } endService{service};
    if (const int rc = service.begin(paths, err); rc != 0)
        return rc;
    err.flush();
    HeadlessHost host(paths.iniFile, out, err);
    const SystemClock clock;
    QtTimerFactory timers;
    // Outlives the dispatcher, so that the stop deadline also bounds the dispatcher's end.
    TerminationSignals termination;
    Dispatcher dispatcher(host, clock, paths, timers);
    dispatcher.setObserver(&service.observer());
    // What must reach the disk first, then the log lines still waiting in the host.
    termination.setLastWords([&dispatcher, &host] {
        dispatcher.secureForExit();
        host.flushLogWithin(LastLinesWait);
    });
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &dispatcher,
                     [&dispatcher] { dispatcher.QueryUnload(2); });
    // `systemctl reload`: the settings read again, only the side whose settings changed restarts;
    // a file that does not pass leaves the station as it was.
    ReloadSignal reload;
    QObject::connect(&reload, &ReloadSignal::reloadRequested, &dispatcher, [&] {
        if (const QString problems = ReloadCheck::problems(paths); !problems.isEmpty())
            dispatcher.reloadRefused(problems);
        else
            dispatcher.reloadSettings();
    });
    dispatcher.Form_Load();
    dispatcher.Form_Activate();
    const int rc = QCoreApplication::exec();
    const int status = host.closed() ? host.exitCode() : rc;
    // Closing a connection to a server that does not answer must not hold the stop; the lines
    // logged until then still reach the console.
    host.flushLog();
    termination.setLastWords([&host] { host.flushLogWithin(LastLinesWait); });
    termination.setExitStatus(status);
    termination.startStopDeadline();
    return status;
}

namespace {

void nameApplication(Program program) {
    QCoreApplication::setApplicationName(program == Program::Smsclientd
                                             ? QStringLiteral("smsclientd")
                                             : QStringLiteral("smsclient"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SMSCLIENT_VERSION));
}

/** The console modes and the service, shared by both programs. */
int runConsole(const SmsclientOptions& o, ServiceStartUp& service) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const int rc = StationFiles::checkRegular(
            o.paths, err, o.headless && o.settings.isEmpty() && !o.createTables);
        rc != 0)
        return rc;
    if (!o.settings.isEmpty() || o.createTables) {
        if (const int rc = applySettings(o, service, err); rc != 0)
            return rc;
        if (o.createTables)
            return createTablesCommand(o.paths, out, err);
        return 0;
    }
    if (o.headless)
        return runHeadless(o.paths, service);
    // Reached only with a window-only command line in a console path; not expected.
    return UsageError;
}

/**
 * Without TZ, glibc looks at /etc/localtime again on every local-time conversion: two per row
 * of the send pass (the claim's age, the log line's stamp), 8% of its time in a profile. Naming
 * the same file once keeps the local time as it was; a zone changed while the program runs
 * then takes effect at its next start.
 */
void loadLocalZoneOnce() {
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

} // namespace

int smsclientdMain(int argc, char** argv, ServiceStartUp& service) {
    loadLocalZoneOnce();
    QCoreApplication app(argc, argv);
    nameApplication(Program::Smsclientd);
    return runConsole(parseSmsclientOptions(app, Program::Smsclientd), service);
}

int smsclientMain(int argc, char** argv, WindowStartUp* window, ServiceStartUp& service) {
    loadLocalZoneOnce();
    if (wantsWindow(argc, argv)) {
        if (!window) {
            std::fprintf(stderr, "smsclient: this build has no windows; run "
                                 "'smsclient --headless [--config FILE]' (see --help)\n");
            return UsageError;
        }
        if (!displayAvailable()) {
            std::fprintf(stderr, "smsclient: no display found (DISPLAY is not set), so the main "
                                 "window cannot open.\nOn a server run 'smsclient --headless "
                                 "[--config FILE]' (see --help).\n");
            return UsageError;
        }
        const std::unique_ptr<QCoreApplication> app = window->makeApplication(argc, argv);
        nameApplication(Program::Smsclient);
        const SmsclientOptions options = parseSmsclientOptions(*app, Program::Smsclient);
        QTextStream err(stderr);
        if (const int rc = StationFiles::checkRegular(options.paths, err); rc != 0)
            return rc;
        return window->run(*app, options);
    }

    QCoreApplication app(argc, argv);
    nameApplication(Program::Smsclient);
    return runConsole(parseSmsclientOptions(app, Program::Smsclient), service);
}
