#pragma once

/** The caption of every message box the dialogs show. */
inline constexpr char ApplicationTitle[] = "Morvane企业短信平台";
