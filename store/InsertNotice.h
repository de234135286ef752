#pragma once

class Connection;

/**
 * PostgreSQL's notice of rows inserted into MTSMS: the bundled schema's trigger MTSMS_Inserted
 * notifies a channel at the commit of every statement that inserts, for the stations that
 * listen ([Database] WakeOnInsert=1).
 */
namespace InsertNotice {

/** The channel the trigger notifies (a plain lower-case name, as LISTEN takes it). */
inline constexpr char Channel[] = "mtsms_inserted";
inline constexpr char Trigger[] = "MTSMS_Inserted";

/**
 * Adds the trigger and its function, as the bundled schema creates them, to a PostgreSQL store
 * made before them; false when the trigger was there. Throws DbError.
 */
bool addMissing(Connection& connection);

} // namespace InsertNotice
