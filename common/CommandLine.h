#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

/** Exit status of every program for a wrong command line (the man pages' EXIT STATUS). */
inline constexpr int CommandLineUsageStatus = 2;

/**
 * QCommandLineParser::process, except that an unknown option or a missing value ends the
 * program with status 2, as the man pages say: process() exits with 1, which systemd's unit
 * counts as a failure worth restarting, and which the programs use for a failed command.
 */
inline void processCommandLine(QCommandLineParser& parser, const QCoreApplication& app) {
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s: %s See --help.\n",
                     qPrintable(QCoreApplication::applicationName()),
                     qPrintable(parser.errorText()));
        std::exit(CommandLineUsageStatus);
    }
    parser.process(app);
}
