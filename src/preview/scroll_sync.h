#pragma once
#include <optional>

// Proportional coupling of two vertical scroll bars, kept free of widgets so the arithmetic
// can be checked on its own.

// Moves smaller than this (a hundredth of the range) do not drag the other pane along; it also
// stops the two panes' handlers from feeding each other after one has moved the other.
inline constexpr double kScrollDeadBand = 0.01;

struct ScrollPosition
{
    int minimum = 0;
    int maximum = 0;
    int value = 0;
};

// Where the bar stands in its range, 0.0 to 1.0; 0.0 when there is no range.
double scroll_fraction(const ScrollPosition &bar);

// The fraction the other pane should follow to, or nothing while the moved bar is still within
// the dead band around the last coupled fraction.
std::optional<double> fraction_to_follow(const ScrollPosition &moved, double last_coupled);

// The same for a fraction already taken from a bar (and mapped), with the band given.
std::optional<double> fraction_beyond_dead_band(double fraction, double last_coupled, double band = kScrollDeadBand);

// The band for the preview following the editor through a page of a part of a long text. Only
// the editor leads there, so no feedback needs stopping: a hundredth of a part's page would be
// several screens, which the preview would lag behind or run ahead of the editor. A pixel of the
// preview's range_pixels is enough; never more than the usual band.
double part_dead_band(int range_pixels);

// What the preview's page covers of the editor's scroll range, as fractions of it: all of it,
// unless the page holds only a part of a very long text.
struct ScrollSpan
{
    double begin = 0.0;
    double end = 1.0;
};

// Where the preview follows the editor to; the identity for the whole range. Outside the span
// the preview stays at its nearer end.
double preview_fraction_for(double editor_fraction, const ScrollSpan &span);

// The value that puts a bar with this range at the fraction, truncated towards zero; nothing
// when the bar has no range (or the fraction is not a number).
std::optional<int> scroll_value_for_fraction(int minimum, int maximum, double fraction);
