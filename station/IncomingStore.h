#pragma once

#include "HeldResults.h"

#include <QString>
#include <functional>

class Connection;

/** The database side of storing incoming messages, with the station's statements. */
namespace IncomingStore {

/**
 * The operations on the connection `conn` hands out (it throws when there is none); refusals
 * of single inserts are told to `diagnostic`.
 */
HeldResults::IncomingStore on(std::function<Connection&()> conn, std::function<bool()> connected,
                              std::function<void(const QString&)> diagnostic);

} // namespace IncomingStore
