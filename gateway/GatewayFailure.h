#pragma once

#include <QString>

/**
 * A failure while a gateway request is made or its reply is read: the platform's error number
 * (positive; the client negates it) and its description.
 */
struct GatewayFailure {
    int number = 0;
    QString description;
};

/** Platform numbers for reading failures, kept as the classic runtime numbered them. */
inline constexpr int ObjectRequiredError = 91;
inline constexpr int OverflowError = 6;
inline constexpr int TransportErrorBase = 100000; ///< + libcurl's CURLcode
inline constexpr int HttpErrorBase = 200000;      ///< + HTTP status of 400 or more
inline constexpr int XmlErrorBase = 300000;       ///< + libxml2's error code
/** Well-formed, but not the gateway's reply (a web server's page, another service's document):
 *  a failed request like those above, never a result. */
inline constexpr int ForeignReplyError = 400000;
