#pragma once

#include "ProgramPaths.h"

#include <QTextStream>

/** `smsclient --create-tables`: creates the message tables in the configured store. Exit status. */
int createTablesCommand(const ProgramPaths& paths, QTextStream& out, QTextStream& err);
