#pragma once

#include "store/ProgramPaths.h"

#include <QTextStream>

/**
 * The station's own files (settings, key, spool, claim journal, lock, the gateway's CA file)
 * checked before anything opens them: one that exists and is not a regular file (a FIFO would
 * hang the program without a word), or is a symbolic link another user placed, ends the program
 * at once with IrregularFileStatus and a line naming it.
 */
namespace StationFiles {

inline constexpr int IrregularFileStatus = 5;

/** 0, or IrregularFileStatus after one line per refused file on `err`. The CA file only
 * `toRun`: --set must stay able to name another. */
int checkRegular(const ProgramPaths& paths, QTextStream& err, bool toRun = true);

} // namespace StationFiles
