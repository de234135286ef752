#pragma once

#include "store/ProgramPaths.h"

#include <QString>

/**
 * What a reload (SIGHUP) looks at before anything of the running station changes: the settings
 * file read once, whole, and checked as a start would read it, and more strictly, since a
 * station that runs has settings to lose. The file must be a regular, readable text file of
 * sections, keys and comments; the station's own sections hold only keys it knows (a misspelt
 * one would quietly mean its default); every value passes the `--set` rules; protected values
 * unprotect with the key file; and the gateway account and the database kind's own keys are
 * there. A file that is missing is never made anew here.
 */
namespace ReloadCheck {

/** Every problem found, in one line; empty when the station may reload from the file. */
QString problems(const ProgramPaths& paths);

} // namespace ReloadCheck
