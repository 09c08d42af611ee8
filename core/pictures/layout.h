// The picture's geometry: margins around the plot area and the sizes of its text and marks.
#pragma once

namespace haru {

// Margins around the plot area, in pixels.
inline constexpr int kMarginLeft = 76;   // frequency labels and the axis name
inline constexpr int kMarginTop = 40;    // title
inline constexpr int kMarginRight = 112; // colour bar, its labels and name
inline constexpr int kMarginBottom = 64; // time labels, dates and the axis name

inline constexpr double kTitleFontSize = 15;
inline constexpr double kLabelFontSize = 12;
inline constexpr double kTickLength = 5;
inline constexpr double kLabelGap = 4; // between a tick and its label

inline constexpr int kColourBarGap = 18; // between the plot area and the colour bar
inline constexpr int kColourBarWidth = 18;

// A key to colours (colour_key.h), in the bottom right corner under the colour bar: one entry a
// row, each a framed swatch standing on its label's baseline and the label after it.
inline constexpr double kKeySwatchWidth = 16;
inline constexpr double kKeySwatchHeight = 9;
inline constexpr double kKeyLabelGap = 6;   // between a swatch and its label
inline constexpr double kKeyRow = 16;       // from one row's baseline to the next
inline constexpr double kKeyMargin = 6;     // least distance from the image's right edge
inline constexpr double kKeyClearance = 12; // least distance from the time axis' name

// Least distance between tick labels' starts, as a multiple of the label font size, and the
// average width of a label character, for choosing tick steps before drawing.
inline constexpr double kMinTickSpacing = 3.2;
inline constexpr double kLabelCharWidth = 0.62; // of the font size

} // namespace haru
