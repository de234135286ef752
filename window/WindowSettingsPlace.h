#pragma once

#include "store/ProgramPaths.h"

/**
 * Where the window keeps its settings: the file `--config` names; else beside the executable
 * where that folder can be written; else the user's config folder, which is made (0700) so that
 * the first start from the desktop menu, as an ordinary user, can save its settings and store.
 */
ProgramPaths
windowProgramPaths(bool configGiven, const ProgramPaths& fromCommandLine,
                   const QString& executablePath,
                   const ProgramPaths::FolderWritable& writable = ProgramPaths::canWriteIn);
