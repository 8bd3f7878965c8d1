// The banner of release notes that opens every run, and the usage block.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tesserine {

inline constexpr std::size_t kBannerLineCount = 109;

// The banner's lines, each ending in its line break, in printing order.
std::span<const std::string_view> BannerLines();

void PrintBanner();
void PrintUsage();

}  // namespace tesserine
