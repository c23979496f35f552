#pragma once
// The product's name texts: window caption, settings key, generator comment.

namespace quorvel {

inline constexpr const char* CompanyName = "VYR Projects";
inline constexpr const char* ProductName = "Quorvel";
inline constexpr const char* ProductVersion = "1.00";
inline constexpr const char* AssociationId = "quorvel_100";

// File names shared by the window, the converter and publishing: the pages
// beside the program and on the site, and the folder that holds the games.
inline constexpr const char* GuiPage = "quorvel_gui.html";
inline constexpr const char* ProgressPage = "progress.html";
inline constexpr const char* WebPage = "vyr_quorvel.htm";
inline constexpr const char* HelpPage = "Quorvel100.html";
inline constexpr const char* GamesFolderName = "vyr_quorvel_games";

}  // namespace quorvel
