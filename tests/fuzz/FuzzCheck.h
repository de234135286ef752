#pragma once

#include <cstdio>
#include <cstdlib>

/** A broken property: say which and abort, so libFuzzer keeps the input as a crash. */
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

#include <QDir>
#include <QFileInfo>
#include <QString>

/**
 * Where a target keeps its files: memory (/dev/shm) when there is one, since every settings
 * write syncs the file to disk and a busy disk would pass for a hang of our code.
 */
inline QString fuzzScratchTemplate() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/smsclient-fuzz-XXXXXX");
}
