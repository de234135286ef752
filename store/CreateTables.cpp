#include "CreateTables.h"

int createTablesCommand(const ProgramPaths&, QTextStream&, QTextStream& err) {
    err << "--create-tables is not available yet\n";
    return 1;
}
