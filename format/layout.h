// The HaruII file layout: a 256-byte header, then samples to the end of the file.
#pragma once

#include <cstddef>

namespace haru {

inline constexpr size_t kHeaderSize = 256;

// Position-tag header: a ten-character tag such as "H0145N125W", then the date text.
inline constexpr size_t kTagLength = 10;
inline constexpr size_t kTagDateOffset = kTagLength;
inline constexpr size_t kTagDateLength = 38;
inline constexpr size_t kTagUnusedLength = 208;
static_assert(kTagLength + kTagDateLength + kTagUnusedLength == kHeaderSize);

// BIR header: the magic, the date text and three big-endian 16-bit fields.
inline constexpr char kMagic[] = "BIR";      // with its NUL: four bytes
inline constexpr char kMagicLower[] = "bir"; // also accepted when reading
inline constexpr size_t kMagicLength = sizeof kMagic;
inline constexpr size_t kBirGap1Length = 60; // bytes 4 to 63, zero
inline constexpr size_t kBirGap2Length = 10; // bytes 64 to 73, zero
inline constexpr size_t kBirDateOffset = kMagicLength + kBirGap1Length + kBirGap2Length;
inline constexpr size_t kBirDateLength = 42;
inline constexpr size_t kBirGap3Length = 106; // bytes 116 to 221, zero
inline constexpr size_t kBirFieldsOffset = kBirDateOffset + kBirDateLength + kBirGap3Length;
inline constexpr size_t kBirFieldsLength = 6; // channels, rate, sample type
inline constexpr size_t kBirGap4Length = 28;  // bytes 228 to 255, zero
static_assert(kBirDateOffset == 74 && kBirFieldsOffset == 222);
static_assert(kBirFieldsOffset + kBirFieldsLength + kBirGap4Length == kHeaderSize);

// The BIR date area as written: 20 characters of one text, then 22 of another.
inline constexpr size_t kDateTextALength = 20;
inline constexpr size_t kDateTextBLength = 22;
static_assert(kDateTextALength + kDateTextBLength == kBirDateLength);
inline constexpr size_t kMaxDateLength =
    kBirDateLength > kTagDateLength ? kBirDateLength : kTagDateLength;

// Sample types of the BIR header.
inline constexpr unsigned kSampleTypeByte = 0;  // one unsigned byte per sample
inline constexpr unsigned kSampleTypeShort = 2; // two bytes per sample

// A position-tag header carries no fields: one channel of bytes, at a rate set by longitude.
inline constexpr unsigned kTagChannels = 1;
inline constexpr unsigned kTagSampleType = kSampleTypeByte;
inline constexpr int kTagWestLongitude = -80; // at or west of 80 degrees west
inline constexpr unsigned kTagRateWest = 100;
inline constexpr unsigned kTagRateElsewhere = 112;

// Two-digit years: below this they are 2000 and later, from it up to 99 the 1900s.
inline constexpr int kCenturyPivotYear = 70;

// Stored samples are offset binary around this value.
inline constexpr float kSampleOffset = 32768.0f;

// What the 16-bit header fields and the 32-bit start time can carry.
inline constexpr unsigned kMaxField = 65535;

} // namespace haru
