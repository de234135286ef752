// gateway-sim: the SMS gateway simulator as a program, for the demo and for trying the client by
// hand. Serves on 127.0.0.1 only.
#include "GatewaySimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The handler does no more than set this flag, since printing or locking inside a signal handler
// is not allowed; main's loop polls it and does the actual shutdown.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

// Takes the stream as a parameter because requested help goes to standard output, while the help
// after an unknown option goes to standard error.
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
           "  --next-id N           id of the first accepted message (default 1001)\n"
           "  --gb2312              answer in GBK bytes declared as gb2312, as the real gateway\n"
           "  --submit-delay-ms N   answer each submit N ms late, as a gateway across a WAN\n"
           "  --tls CERT KEY        serve https with this certificate (chain) and key, PEM files;\n"
           "                        the gateway host setting is then https://127.0.0.1:PORT\n"
           "  -h, --help            show this help and exit\n"
           "  -v, --version         show the version and exit\n";
}

// Local time, used for both log lines and message times. It runs on the server's threads as well
// as main's, hence localtime_r, which fills the caller's tm instead of a shared one.
std::string nowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// True only if the whole string is a number: "12x" stops after 2 of 3 characters and fails, while
// empty, non-numeric or overflowing text makes stoll throw. On failure out may already have been
// changed, so callers test the result before they use it.
bool parseInt(const std::string& s, long long& out) {
    try {
        size_t used = 0;
        out = std::stoll(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    GatewaySimulator sim;
    int port = 0;
    bool anyAccount = false;
    std::string serviceNumber = "10657000";
    // Held back until all options are read, because --service-number may come after --mo on the
    // command line and still has to apply to it.
    std::vector<std::pair<std::string, std::string>> mo;
    long long demoCount = 0;
    long long moEvery = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. Whatever follows is taken, even if it starts with dashes; if
        // nothing follows, the program exits with status 2.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::cerr << "gateway-sim: " << arg << " needs a value\n";
                std::exit(2);
            }
            out = argv[++i];
        };
        std::string v;
        long long n = 0;
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        } else if (arg == "-v" || arg == "--version") {
            std::cout << "gateway-sim " SMSCLIENT_VERSION "\n";
            return 0;
        } else if (arg == "--port") {
            value(v);
            if (!parseInt(v, n) || n < 0 || n > 65535) {
                std::cerr << "gateway-sim: bad port: " << v << "\n";
                return 2;
            }
            port = static_cast<int>(n);
        } else if (arg == "--account") {
            value(v);
            // Splits at the first colon, so a password may hold colons itself: "a:b:c" gives UID
            // "a" and password "b:c". An empty UID is refused, an empty password is not.
            const size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0) {
                std::cerr << "gateway-sim: --account wants UID:PWD\n";
                return 2;
            }
            sim.addAccount(v.substr(0, colon), v.substr(colon + 1));
            anyAccount = true;
        } else if (arg == "--mo") {
            value(v);
            const size_t colon = v.find(':');
            if (colon == std::string::npos) {
                std::cerr << "gateway-sim: --mo wants FROM:TEXT\n";
                return 2;
            }
            mo.emplace_back(v.substr(0, colon), v.substr(colon + 1));
        } else if (arg == "--demo-mo") {
            value(v);
            if (!parseInt(v, n) || n < 0 || n > 1000) {
                std::cerr << "gateway-sim: bad count: " << v << "\n";
                return 2;
            }
            demoCount = n;
        } else if (arg == "--mo-every") {
            value(v);
            if (!parseInt(v, n) || n < 1 || n > 86400) {
                std::cerr << "gateway-sim: bad interval: " << v << "\n";
                return 2;
            }
            moEvery = n;
        } else if (arg == "--service-number") {
            value(serviceNumber);
        } else if (arg == "--next-id") {
            value(v);
            // The upper bound is the largest std::int32_t, so the cast below cannot lose anything.
            if (!parseInt(v, n) || n < 1 || n > 2147483647) {
                std::cerr << "gateway-sim: bad id: " << v << "\n";
                return 2;
            }
            sim.setNextMessageId(static_cast<std::int32_t>(n));
        } else if (arg == "--submit-delay-ms") {
            value(v);
            if (!parseInt(v, n) || n < 0 || n > 60000) {
                std::cerr << "gateway-sim: bad delay: " << v << "\n";
                return 2;
            }
            GatewaySimulator::Behaviour late;
            // The other fields keep their defaults: replies are computed as usual, and remaining
            // stays at -1, so the delay holds for every submit rather than for one.
            late.delay = std::chrono::milliseconds(n);
            sim.setBehaviour(GatewaySimulator::Endpoint::Submit, late);
        } else if (arg == "--gb2312") {
            sim.setEncoding(GatewaySimulator::Encoding::Gb2312);
        } else if (arg == "--tls") {
            std::string cert, key;
            value(cert);
            value(key);
            if (!sim.useTls(cert, key)) {
                std::cerr << "gateway-sim: cannot serve https with certificate " << cert
                          << " and key " << key << " (missing, unreadable or not a pair)\n";
                return 2;
            }
        } else {
            std::cerr << "gateway-sim: unknown option: " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    // The default account exists only if no --account was given; naming one replaces it.
    if (!anyAccount)
        sim.addAccount("demo", "demo");

    // One counter runs through the --mo, --demo-mo and timed messages, so no two share a SvrID.
    // Two --mo and one --demo-mo message get 5001, 5002 and 5003, and the first timed one 5004.
    int svr = 5001;
    for (const auto& [from, text] : mo)
        sim.queueMO({serviceNumber, from, text, nowText(), std::to_string(svr++)});
    // The remainder keeps the sender at eleven digits: k = 12 gives "13800138002".
    for (long long k = 0; k < demoCount; ++k)
        sim.queueMO({serviceNumber, "1380013800" + std::to_string(k % 10),
                     "测试上行短信 " + std::to_string(k + 1), nowText(), std::to_string(svr++)});

    // The log lines are the program's record; a long run must not keep every request besides.
    sim.setRecording(false);
    // Shared by the log sink, which runs on the server's threads, and the start-up message below,
    // so that their lines do not mix. The sink refers to it by reference, so it must outlive the
    // serving.
    std::mutex outMutex;
    sim.setLogSink([&](const std::string& line) {
        std::lock_guard lock(outMutex);
        std::cout << nowText() << " " << line << std::endl;
    });

    if (!sim.start(port)) {
        std::cerr << "gateway-sim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Handlers are installed only once the server is up; until then either signal ends the program
    // in the default way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    {
        // The server already answers at this point, so a request may be logging at the same time.
        // The address is asked for after start() because with port 0 it is not known earlier.
        std::lock_guard lock(outMutex);
        std::cout << "gateway-sim listening on " << sim.host()
                  << " (gateway host setting: " << sim.host() << ")" << std::endl;
    }
    long long ticks = 0;
    // Timed samples carry on the numbering of the --demo-mo ones: after three of those, the first
    // timed message is number 4.
    long long sample = demoCount;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A tick is one 100 ms sleep, so --mo-every 5 queues a message on every 50th tick. Sleeps
        // can run long, which makes the interval a minimum rather than an exact period. The short
        // sleep also bounds how long a stop signal waits to be noticed.
        if (moEvery > 0 && ++ticks % (moEvery * 10) == 0) {
            ++sample;
            sim.queueMO({serviceNumber, "1390013900" + std::to_string(sample % 10),
                         "定时上行短信 " + std::to_string(sample), nowText(),
                         std::to_string(svr++)});
        }
    }
    // Must come before main returns: outMutex is declared after sim and so destroyed first, while
    // the log sink still refers to it.
    sim.stop();
    std::cout << "gateway-sim stopped" << std::endl;
    return 0;
}
