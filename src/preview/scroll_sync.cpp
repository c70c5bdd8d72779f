#include "preview/scroll_sync.h"

#include <algorithm>
#include <cmath>

double scroll_fraction(const ScrollPosition &bar)
{
    if (bar.maximum <= bar.minimum)
        return 0.0;
    return (static_cast<double>(bar.value) - bar.minimum) / (static_cast<double>(bar.maximum) - bar.minimum);
}

std::optional<double> fraction_to_follow(const ScrollPosition &moved, double last_coupled)
{
    return fraction_beyond_dead_band(scroll_fraction(moved), last_coupled);
}

std::optional<double> fraction_beyond_dead_band(double fraction, double last_coupled, double band)
{
    if (!(std::abs(fraction - last_coupled) > band))
        return std::nullopt;
    return fraction;
}

double part_dead_band(int range_pixels)
{
    return range_pixels > 0 ? std::min(kScrollDeadBand, 1.0 / range_pixels) : kScrollDeadBand;
}

double preview_fraction_for(double editor_fraction, const ScrollSpan &span)
{
    if (span.begin == 0.0 && span.end == 1.0)
        return editor_fraction;
    if (!(span.end > span.begin))
        return 0.0;
    return std::clamp((editor_fraction - span.begin) / (span.end - span.begin), 0.0, 1.0);
}

std::optional<int> scroll_value_for_fraction(int minimum, int maximum, double fraction)
{
    if (maximum <= minimum || !std::isfinite(fraction))
        return std::nullopt;
    const double target = minimum + (static_cast<double>(maximum) - minimum) * fraction;
    // Truncation never moves a bar past the fraction asked for, which is what lets the two
    // handlers settle when each corrects the other on small ranges.
    const double truncated = std::trunc(target);
    // The bar clamps to its range anyway; keep the conversion itself defined.
    if (truncated <= minimum)
        return minimum;
    if (truncated >= maximum)
        return maximum;
    return static_cast<int>(truncated);
}
