// gateway-sim: the SMS gateway simulator as a program, for the demo and for trying the client by
// hand. Serves on 127.0.0.1 only.
#include "tools/GatewaySimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// The handler does nothing but set this flag, as little else is allowed in a signal handler;
// serveUntilStopped looks at it between sleeps, so the program ends its loop within about a tenth
// of a second.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

// Takes the stream because help asked for goes to standard output, while the reminder after an
// unknown option goes to standard error.
void usage(std::ostream& out) {
    out << "Usage: gateway-sim [options]\n"
           "A simulator of the SMS gateway (log-on, submit, MO poll, log-off, account page)\n"
           "on 127.0.0.1, plain http or https with --tls. Prints its address, then one line\n"
           "per request (passwords masked).\n\n"
           "Options:\n"
           "  --port N              listen on port N (default: a free port the OS picks)\n"
           "  --account UID:PWD     accept this account (repeatable; default demo:demo)\n"
           "  --mo FROM:TEXT        queue an incoming message from FROM (repeatable)\n"
           "  --demo-mo N           queue N sample incoming messages\n"
           "  --mo-every SECONDS    queue one more sample incoming message every SECONDS\n"
           "  --service-number NUM  the number incoming messages arrive at (default 10657000)\n"
           "  --next-id N           id of the first accepted message (default 1001; up to\n"
           "                        9223372036854775807: ids count on in 64 bits)\n"
           "  --mo-id N             SvrID of the first incoming message (default 5001)\n"
           "  --gb2312              answer in GBK bytes declared as gb2312, as the real gateway\n"
           "  --gbk-labelled-utf8   answer in GBK bytes declared as utf-8 (a label that lies)\n"
           "  --html-page ENDPOINT  answer every request of ENDPOINT (logon, submit, mo-poll)\n"
           "                        with a web server's HTML error page and status 200\n"
           "  --submit-delay-ms N   answer each submit N ms late, as a gateway across a WAN\n"
           "  --tls CERT KEY        serve https with this certificate (chain) and key, PEM files;\n"
           "                        the gateway host setting is then https://127.0.0.1:PORT\n"
           "  -h, --help            show this help and exit\n"
           "  -v, --version         show the version and exit\n";
}

// Local time as 19 characters, which fits buf with its terminator. localtime_r fills the caller's
// own struct instead of one shared by the process, so a log line and a queued message can be
// stamped at the same time.
std::string nowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// True only when the whole string is a number. stoll throws on an empty string, on text without
// leading digits and on overflow, all caught here; "12x" stops after two characters, so used (2)
// differs from the size (3) and the result is false, although out then already holds 12.
bool parseInt(const std::string& s, long long& out) {
    try {
        size_t used = 0;
        out = std::stoll(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

/** What the command line asks for beyond what it sets on the simulator as it is read. */
struct Options {
    int port = 0;
    // Set by --account; while it stays false, main adds demo:demo, so naming an account replaces
    // the default instead of joining it.
    bool anyAccount = false;
    std::string serviceNumber = "10657000";
    std::vector<std::pair<std::string, std::string>> mo; ///< FROM, TEXT
    long long demoCount = 0;
    long long moEvery = 0; ///< seconds; 0: none
    long long firstMoId = 5001;
};

/** The command line, one option at a time; errors go to standard error. */
class Arguments {
public:
    Arguments(int argc, char** argv) : m_argc(argc), m_argv(argv) {}
    bool atEnd() const { return m_next >= m_argc; }
    // Has no bounds check of its own: call it only after atEnd() has returned false, as value()
    // and the loop in readOptions do.
    std::string next() { return m_argv[m_next++]; }
    /** The value after option `arg`; ends the program with status 2 when there is none. */
    std::string value(const std::string& arg) {
        if (atEnd()) {
            std::cerr << "gateway-sim: " << arg << " needs a value\n";
            std::exit(2);
        }
        return next();
    }
    /** The value after `arg` as a whole number from `min` to `max`; empty (said why) if not. */
    std::optional<long long> number(const std::string& arg, const char* what, long long min,
                                    long long max) {
        // A missing value ends the program inside value(), so an empty result here means that a
        // value was given but is no number or is out of range.
        const std::string v = value(arg);
        long long n = 0;
        if (!parseInt(v, n) || n < min || n > max) {
            std::cerr << "gateway-sim: bad " << what << ": " << v << "\n";
            return std::nullopt;
        }
        return n;
    }

private:
    int m_argc;
    char** m_argv;
    // Starts at 1 to pass over the program's name in argv[0].
    int m_next = 1;
};

/**
 * The options about incoming messages; nullopt when `arg` is none of them, else whether its value
 * was good.
 */
std::optional<bool> readMessageOption(const std::string& arg, Arguments& args, Options& options) {
    if (arg == "--mo") {
        const std::string v = args.value(arg);
        // Split at the first colon, so the text may hold more of them: "10086:at 10:30" gives
        // sender "10086" and text "at 10:30". An empty sender or text is accepted.
        const size_t colon = v.find(':');
        if (colon == std::string::npos) {
            std::cerr << "gateway-sim: --mo wants FROM:TEXT\n";
            return false;
        }
        options.mo.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (arg == "--demo-mo") {
        const std::optional<long long> n = args.number(arg, "count", 0, 1000);
        if (!n)
            return false;
        options.demoCount = *n;
    } else if (arg == "--mo-every") {
        const std::optional<long long> n = args.number(arg, "interval", 1, 86400);
        if (!n)
            return false;
        options.moEvery = *n;
    } else if (arg == "--mo-id") {
        const std::optional<long long> n =
            args.number(arg, "id", 0, std::numeric_limits<long long>::max());
        if (!n)
            return false;
        options.firstMoId = *n;
    } else if (arg == "--service-number") {
        options.serviceNumber = args.value(arg);
    } else {
        // Empty is not the same as false: empty lets readOptions offer the option to the next
        // reader, false ends the program for a bad value.
        return std::nullopt;
    }
    return true;
}

/** --html-page ENDPOINT: that endpoint answers with a web server's page; false for another
 *  name. */
bool readHtmlPageOption(const std::string& name, GatewaySimulator& sim) {
    using Endpoint = GatewaySimulator::Endpoint;
    const std::pair<const char*, Endpoint> names[] = {
        {"logon", Endpoint::Logon}, {"submit", Endpoint::Submit}, {"mo-poll", Endpoint::MOPoll}};
    // Compared exactly, case included: "Logon" matches none of the names and ends in the error
    // below.
    for (const auto& [text, endpoint] : names) {
        if (name == text) {
            GatewaySimulator::Behaviour page;
            page.fault = GatewaySimulator::Fault::HtmlPage;
            sim.setBehaviour(endpoint, page);
            return true;
        }
    }
    std::cerr << "gateway-sim: --html-page wants logon, submit or mo-poll: " << name << "\n";
    return false;
}

/** The options about the gateway's accounts and answers, as readMessageOption. */
std::optional<bool> readGatewayOption(const std::string& arg, Arguments& args,
                                      GatewaySimulator& sim, Options& options) {
    if (arg == "--port") {
        const std::optional<long long> n = args.number(arg, "port", 0, 65535);
        if (!n)
            return false;
        options.port = static_cast<int>(*n);
    } else if (arg == "--account") {
        const std::string v = args.value(arg);
        const size_t colon = v.find(':');
        // An empty UID is refused, but an empty password is not: "demo:" adds the account demo
        // with an empty password. Later colons belong to the password.
        if (colon == std::string::npos || colon == 0) {
            std::cerr << "gateway-sim: --account wants UID:PWD\n";
            return false;
        }
        sim.addAccount(v.substr(0, colon), v.substr(colon + 1));
        options.anyAccount = true;
    } else if (arg == "--next-id") {
        const std::optional<long long> n =
            args.number(arg, "id", 1, std::numeric_limits<long long>::max());
        if (!n)
            return false;
        sim.setNextMessageId(*n);
    } else if (arg == "--submit-delay-ms") {
        const std::optional<long long> n = args.number(arg, "delay", 0, 60000);
        if (!n)
            return false;
        GatewaySimulator::Behaviour late;
        late.delay = std::chrono::milliseconds(*n);
        sim.setBehaviour(GatewaySimulator::Endpoint::Submit, late);
    } else if (arg == "--gb2312") {
        sim.setEncoding(GatewaySimulator::Encoding::Gb2312);
    } else if (arg == "--gbk-labelled-utf8") {
        sim.setEncoding(GatewaySimulator::Encoding::GbkLabelledUtf8);
    } else if (arg == "--html-page") {
        // The reader's true or false is passed on as it is, so a wrong endpoint name counts as a
        // bad value and not as an unknown option.
        return readHtmlPageOption(args.value(arg), sim);
    } else {
        return std::nullopt;
    }
    return true;
}

/** Serves https when the files make a server; false (said why) when not. */
bool readTlsOption(const std::string& arg, Arguments& args, GatewaySimulator& sim) {
    // Two separate statements fix the order, certificate first and key second; as arguments of a
    // single call the two reads could happen in either order.
    const std::string cert = args.value(arg);
    const std::string key = args.value(arg);
    if (sim.useTls(cert, key))
        return true;
    std::cerr << "gateway-sim: cannot serve https with certificate " << cert << " and key " << key
              << " (missing, unreadable or not a pair)\n";
    return false;
}

/**
 * Reads the command line, setting up `sim` as each option comes; the exit status when the
 * program ends here (help, version, a bad option).
 */
std::optional<int> readOptions(int argc, char** argv, GatewaySimulator& sim, Options& options) {
    Arguments args(argc, argv);
    // Options act in the order given: "--port x --help" fails on the port with status 2 before
    // help is seen, while "--help --port x" prints the help and returns 0.
    while (!args.atEnd()) {
        const std::string arg = args.next();
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        }
        if (arg == "-v" || arg == "--version") {
            // The literals are joined at compile time, so SMSCLIENT_VERSION has to be defined as a
            // string literal for this to compile.
            std::cout << "gateway-sim " SMSCLIENT_VERSION "\n";
            return 0;
        }
        // Each reader is asked only while good is still empty, that is, while nobody has
        // recognised the option. Once one has, its answer stands, true or false.
        std::optional<bool> good = readMessageOption(arg, args, options);
        if (!good)
            good = readGatewayOption(arg, args, sim, options);
        if (!good && arg == "--tls")
            good = readTlsOption(arg, args, sim);
        if (!good) {
            std::cerr << "gateway-sim: unknown option: " << arg << "\n";
            usage(std::cerr);
        }
        // Both an unknown option and a bad value end with status 2, but only the unknown one has
        // printed the usage text; a bad value has already had its own message.
        if (!good || !*good)
            return 2;
    }
    return std::nullopt;
}

/** Numbers the simulator gives incoming messages (SvrID), from --mo-id (5001) on. */
class IncomingMessages {
public:
    // Keeps a reference to the simulator, which must therefore outlive this object; main declares
    // sim first for that order.
    IncomingMessages(GatewaySimulator& sim, std::string serviceNumber, long long firstId)
        : m_sim(sim), m_serviceNumber(std::move(serviceNumber)), m_svrId(firstId) {}
    void queue(const std::string& from, const std::string& text) {
        // The id is used before it is raised: starting at 5001, the first message gets 5001 and
        // the next 5002. First and timed messages go through the same object, so their ids run on
        // without a gap or repeat.
        m_sim.queueMO({m_serviceNumber, from, text, nowText(), std::to_string(m_svrId++)});
    }

private:
    GatewaySimulator& m_sim;
    const std::string m_serviceNumber;
    long long m_svrId;
};

/** The messages of --mo and --demo-mo, waiting for the first poll. */
void queueFirstMessages(IncomingMessages& incoming, const Options& options) {
    for (const auto& [from, text] : options.mo)
        incoming.queue(from, text);
    // The last digit of the sender cycles while the text counts on: k = 0 sends text number 1 from
    // 13800138000, and k = 10 sends number 11 from that same number.
    for (long long k = 0; k < options.demoCount; ++k)
        incoming.queue("1380013800" + std::to_string(k % 10),
                       "测试上行短信 " + std::to_string(k + 1));
}

/** Until SIGINT or SIGTERM, queueing a message every --mo-every seconds. */
void serveUntilStopped(IncomingMessages& incoming, const Options& options) {
    long long ticks = 0;
    // Timed samples go on counting where the --demo-mo ones ended: after --demo-mo 3 the first is
    // number 4, from 13900139004.
    long long sample = options.demoCount;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Ten sleeps of 100 ms make about a second, so --mo-every 5 queues at ticks 50, 100 and so
        // on. A sleep may last longer than asked, so the interval can stretch a little. With
        // moEvery 0 the first test fails and the remainder is never taken.
        if (options.moEvery > 0 && ++ticks % (options.moEvery * 10) == 0) {
            ++sample;
            incoming.queue("1390013900" + std::to_string(sample % 10),
                           "定时上行短信 " + std::to_string(sample));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    GatewaySimulator sim;
    Options options;
    // The condition tests whether there is a status, not its value, so the 0 of --help and
    // --version ends the program too.
    if (const std::optional<int> status = readOptions(argc, argv, sim, options))
        return *status;
    if (!options.anyAccount)
        sim.addAccount("demo", "demo");
    // Made only after the command line is read, as the service number and the first id come from
    // it.
    IncomingMessages incoming(sim, options.serviceNumber, options.firstMoId);
    queueFirstMessages(incoming, options);

    // The log lines are the program's record; a long run must not keep every request besides.
    sim.setRecording(false);
    // Shared by the log sink and the listening line below, so that neither is printed into the
    // middle of the other. The sink holds it by reference, so it must exist for as long as a line
    // may be logged.
    std::mutex outMutex;
    sim.setLogSink([&](const std::string& line) {
        std::lock_guard lock(outMutex);
        std::cout << nowText() << " " << line << std::endl;
    });

    if (!sim.start(options.port)) {
        std::cerr << "gateway-sim: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // Set only once the simulator has started; until then either signal has its default effect and
    // ends the program at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    {
        std::lock_guard lock(outMutex);
        // The address is asked of the simulator because options.port stays 0 when the OS picks the
        // port.
        std::cout << "gateway-sim listening on " << sim.host()
                  << " (gateway host setting: " << sim.host() << ")" << std::endl;
    }
    serveUntilStopped(incoming, options);
    sim.stop();
    std::cout << "gateway-sim stopped" << std::endl;
    return 0;
}
