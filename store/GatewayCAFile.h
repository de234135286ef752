#pragma once

#include "ProgramPaths.h"

#include <QString>

/**
 * The "Gateway"/"CAFile" setting as a path: the PEM file of a private authority trusted for an
 * https gateway, a relative name resolved against the program folder; empty when unset.
 */
QString GatewayCAFile(const ProgramPaths& paths);
