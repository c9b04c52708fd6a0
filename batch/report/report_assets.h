// The files a report page is made of, compiled into the library (batch/report/viewer_assets.cmake).
#pragma once

#include <string_view>

namespace pairpot::report_assets {

std::string_view page_html();
std::string_view page_css();
std::string_view page_js();
std::string_view viewer_js();       // 3Dmol.js, minified, as npm fetched it
std::string_view viewer_license();  // its licence, shipped with every page that inlines it

}  // namespace pairpot::report_assets
