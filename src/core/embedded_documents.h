#pragma once
// Shipped documents compiled into the executable as fallbacks.
#include <string_view>

namespace velto::core::embedded {

extern const std::string_view kThirdPartyNotices;
extern const std::string_view kThirdPartyLicenseTexts;

}  // namespace velto::core::embedded
