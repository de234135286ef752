#pragma once

/** Codes of MTSMS.CurrStatu, shared by every statement that reads or writes them. */
namespace MsgStatus {
inline constexpr int Claimed = -1;
inline constexpr int Pending = 0;
inline constexpr int Sent = 1;
inline constexpr int Refused = 2;
inline constexpr int TimedOut = 3;
inline constexpr int Expired = 4;
inline constexpr int Cancelled = 5;
} // namespace MsgStatus
