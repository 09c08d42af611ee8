// What the application library knows of HaruII headers itself, apart from the module: their
// size and how the two variants begin, to name a file's variant and a header cut short.
#pragma once

#include <cstddef>

namespace haru {

// Both variants of the header are this long; the samples follow.
inline constexpr size_t kHaruHeaderSize = 256;

// Which of the two HaruII header variants a file has, if it is a HaruII file.
enum class HeaderVariant { None, Bir, PositionTag };

// The variant that the leading bytes (`size` of them, NUL-terminated) begin: a position tag
// first, then the magic "BIR" or "bir" with its NUL, as the module tells them apart.
HeaderVariant headerVariantOf(const char* bytes, size_t size);

} // namespace haru
