#pragma once

#include <QString>
#include <QStringList>

/**
 * Before the names of a settings file's spool and claim journal kept its whole name, `.ini` was
 * cut in any case and nothing else: `st.INI` and `st` kept theirs as `st.spool` and
 * `st.claims`. At the start, with the instance lock held, those files become the station's own
 * under today's names, so that no entry waiting in an old spool is left behind by an upgrade.
 * Only where that is unambiguous: the station's own files do not exist yet, no other settings
 * file beside it would have had the same old names, and no running station holds them.
 */
namespace OldFileNames {

/** Moves what can be moved; one line for standard error per file moved or left. */
QStringList adopt(const QString& iniFile);

} // namespace OldFileNames
