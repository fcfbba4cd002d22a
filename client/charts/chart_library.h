// The chart library (ECharts 4.1.0, dist/echarts.min.js of the npm lock), built into the program
// as a Qt resource; the build checks its SHA-256 before embedding it.
#pragma once

#include <string>

namespace charts {

// Its SHA-256, lower-case hex (the build refuses any other file).
inline constexpr const char* kChartLibrarySha256 =
    "3277eaa4f900c6368522bfeb68b81ef91b03eb364c3c42c389125ce0c26ea810";

// The library's script text (read once).
const std::string& ChartLibraryScript();

}  // namespace charts
