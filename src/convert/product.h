#pragma once
// The product's name texts: window caption, settings key, generator comment.

#include "convert/version.h"

namespace quorvel {

inline constexpr const char* CompanyName = "VYR Projects";
inline constexpr const char* ProductName = "Quorvel";
inline constexpr const char* ProductVersion = QUORVEL_VERSION;
inline constexpr const char* AssociationId = "quorvel_100";
// The name of the installed package's desktop entry, icon and metadata files.
inline constexpr const char* AppId = QUORVEL_APP_ID;

// File names shared by the window, the converter and publishing: the pages
// beside the program and on the site, and the folder that holds the games.
inline constexpr const char* GuiPage = "quorvel_gui.html";
inline constexpr const char* ProgressPage = "progress.html";
inline constexpr const char* WebPage = "vyr_quorvel.htm";
inline constexpr const char* HelpPage = "Quorvel100.html";
inline constexpr const char* GamesFolderName = "vyr_quorvel_games";

}  // namespace quorvel
