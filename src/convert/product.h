#pragma once
// The product's name texts: window caption, settings key, generator comment.

namespace quorvel {

inline constexpr const char* CompanyName = "VYR Projects";
inline constexpr const char* ProductName = "Quorvel";
inline constexpr const char* ProductVersion = "1.00";
inline constexpr const char* AssociationId = "quorvel_100";

}  // namespace quorvel
