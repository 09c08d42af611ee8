// The 16-bit code in which the cache keeps each power value: a float32 without its sign (powers
// are never negative) and without its 15 lowest mantissa bits, rounded to the nearest (ties to
// even). It spans float32's whole range with 8 bits of mantissa, a relative error of at most
// 2^-9, which is 0.0085 dB. Values are rounded to it before they are drawn or stored, so that a
// picture drawn from the cache and one computed afresh agree to the bit.
#pragma once

#include <bit>
#include <cstdint>

namespace haru {

inline constexpr int kPowerCodeShift = 15;
// The largest code of a finite value; codes above it stand for infinities and NaNs.
inline constexpr uint16_t kMaxPowerCode = 0xfeff;

// The code of a power of 0 or more (finite).
inline uint16_t powerCode(float power) {
    const auto bits = std::bit_cast<uint32_t>(power);
    const uint32_t half = (uint32_t(1) << (kPowerCodeShift - 1)) - 1;
    const uint32_t rounded = (bits + half + ((bits >> kPowerCodeShift) & 1)) >> kPowerCodeShift;
    return uint16_t(rounded < kMaxPowerCode ? rounded : kMaxPowerCode);
}

inline float powerOfCode(uint16_t code) {
    return std::bit_cast<float>(uint32_t(code) << kPowerCodeShift);
}

// A power as the cache holds it.
inline float roundedPower(float power) {
    return powerOfCode(powerCode(power));
}

} // namespace haru
