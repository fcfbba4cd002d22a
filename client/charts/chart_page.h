// The chart page: the HTML document the chart's web view shows, built from two templates with
// named placeholders, and the scripts the window later runs in it.
//
// The page carries the chart library inline, a style sheet without scroll bars, a "welcome"
// banner shown until the first chart arrives and the container "tu1_div" with the script that
// creates the chart object `tu1_chart`. Every text is UTF-8; the library goes in unchanged (no
// character of it is lost to a narrower code page). Lines end in CR LF.
#pragma once

#include <string>
#include <string_view>

namespace charts {

inline constexpr const char* kChartDivId = "tu1_div";
inline constexpr const char* kChartObjectName = "tu1_chart";

// Every occurrence of `placeholder` in `text` replaced by `value`; the inserted text is not
// searched again.
std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value);

// The chart container and its script: the container of `width` x `height` (CSS lengths such as
// "872px"), the chart object `objectName` made on it with the built-in initial option, ending with
// the loading animation shown.
std::string BuildChartDivScript(std::string_view width, std::string_view height, std::string_view divId,
                                std::string_view objectName);

// The whole document around `body` and `css`, with `library` (the chart library's script) as the
// content of the first script element of the head. The library is put in last, so placeholder-like
// words inside it stay as they are.
std::string BuildChartHtmlPage(std::string_view body, std::string_view css, std::string_view library);

// The chart page for a host of `width` x `height` pixels.
std::string BuildKlineChartPage(int width, int height, std::string_view library);

// The style sheet of the page (hides its scroll bars).
std::string ChartPageCss();
// The initial option, up to and including its closing "};".
std::string ChartInitialOption();

// --- Scripts run in the page -----------------------------------------------------------------

// Hides the welcome banner.
std::string HideWelcomeBannerScript();
// Sizes the container `#divId` to `width` x `height` pixels and lets `objectName` follow it.
std::string ResizeChartDivScript(std::string_view divId, std::string_view objectName, int width, int height);
// Notes the zoom window of `objectName` (the start and end of each of its zoom controls) in the
// page, before the chart is cleared.
std::string SaveChartZoomScript(std::string_view objectName);
// The option literal `option` with the zoom window noted by SaveChartZoomScript put into its zoom
// controls, as a script expression; `option` unchanged where nothing was noted.
std::string ZoomKeptOption(std::string_view option);

}  // namespace charts
