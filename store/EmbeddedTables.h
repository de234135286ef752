#pragma once

class Connection;

/**
 * The first connection to an embedded SQLite store (the "Other" kind's Driver=SQLite3 file, and
 * the Access kind's file where the embedded engine serves it) finds its tables missing: the
 * station creates them from the bundled schema instead of failing every pass. Server kinds are
 * left alone; creating tables there stays an explicit step (--create-tables, the dialog).
 */
namespace EmbeddedTables {

/** Creates MTSMS, MTSMS_HIS and MOSMS where any is missing on an SQLite connection. True when it
 * created them; false on other engines and on a store that has all three. Throws DbError. */
bool createMissing(Connection& connection);

} // namespace EmbeddedTables
