#pragma once

/** Bounds on one request, so a silent gateway cannot freeze the window for long. */
inline constexpr long GatewayConnectTimeoutMs = 10000;
inline constexpr long GatewayRequestTimeoutMs = 30000;
/** Replies larger than this are refused as a failed fetch. */
inline constexpr long long GatewayMaxReplyBytes = 1024 * 1024;
/** Interval of the automatic MO poll. */
inline constexpr int MOPollIntervalMs = 6000;
