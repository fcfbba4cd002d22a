// How the strategy compares two prices, percentages or quantities: with a tolerance of 1e-7 on
// their difference, scaled down for small values so pairs priced around 1e-6 still see their
// moves (tolerance = 1e-7 x min(1, max(|a|, |b|))). Zero compares exactly with everything.
#pragma once

#include <algorithm>
#include <cmath>

namespace engine {

inline double CompareTolerance(double a, double b) {
    return 1e-7 * std::min(1.0, std::max(std::fabs(a), std::fabs(b)));
}

inline bool Greater(double a, double b) { return a - b > CompareTolerance(a, b); }
inline bool AtLeast(double a, double b) { return a - b >= -CompareTolerance(a, b); }
inline bool Less(double a, double b) { return a - b < -CompareTolerance(a, b); }
inline bool AtMost(double a, double b) { return a - b <= CompareTolerance(a, b); }
inline bool Same(double a, double b) { return std::fabs(a - b) <= CompareTolerance(a, b); }
inline bool Differ(double a, double b) { return !Same(a, b); }

// numerator / denominator x 100; 0 when the denominator is 0 or the result is no finite number,
// so no "inf" or "nan" reaches a text or a row.
inline double Percent(double numerator, double denominator) {
    if (denominator == 0) return 0;
    const double value = numerator / denominator * 100;
    return std::isfinite(value) ? value : 0;
}

}  // namespace engine
