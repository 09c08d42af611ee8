// Little-endian fields over bytes, checked on the way in.
#include "analysis/ltsa/blob.h"

#include "analysis/ltsa/geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace haru {

namespace {

// Header fields.
constexpr std::size_t kMagicAt = 0, kVersionAt = 4, kDigestAt = 8, kPieceAt = 16, kPiecesAt = 20,
                      kRateAt = 24, kFftAt = 32, kAveragesAt = 36;
static_assert(kAveragesAt + 4 == kLtsaPieceHeaderSize);
// Per average: start time, effort, then the bins.
constexpr std::size_t kAverageFixedBytes = 8 + 4;
// The dependency text of piece 0 is short; a longer length means damage.
constexpr uint32_t kMaxDependencyBytes = 1 << 16;

template <typename T> void put(std::vector<unsigned char>& bytes, std::size_t at, T value) {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t,
                                 std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    const U bits = std::bit_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(U); ++i)
        bytes[at + i] = static_cast<unsigned char>(bits >> (8 * i));
}

template <typename T> T get(std::span<const unsigned char> bytes, std::size_t at) {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t,
                                 std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i)
        bits |= U(bytes[at + i]) << (8 * i);
    return std::bit_cast<T>(bits);
}

// Float32 values in and out in bulk.
void putFloats(std::vector<unsigned char>& bytes, std::size_t at, std::span<const float> values) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(bytes.data() + at, values.data(), values.size_bytes());
    else
        for (std::size_t i = 0; i < values.size(); ++i)
            put(bytes, at + 4 * i, values[i]);
}

void getFloats(std::span<const unsigned char> bytes, std::size_t at, std::span<float> values) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(values.data(), bytes.data() + at, values.size_bytes());
    else
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = get<float>(bytes, at + 4 * i);
}

bool fail(std::string* error, const std::string& text) {
    *error = "The cached averages are damaged: " + text + ".";
    return false;
}

// Where the averages begin: after the header, and in piece 0 after the dependency text.
std::size_t averagesAt(const LtsaPieceHeader& header) {
    return kLtsaPieceHeaderSize + (header.piece == 0 ? 4 + header.dependency.size() : 0);
}

} // namespace

std::size_t averageBytes(int bins) {
    return kAverageFixedBytes + 4 * std::size_t(bins);
}

std::size_t averagesPerPiece(int bins) {
    return std::max<std::size_t>(1, kLtsaPieceBytes / averageBytes(bins));
}

uint64_t dependencyDigest(const std::string& dependency) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char c : dependency) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    return hash;
}

void LtsaPieceEncoder::begin(const LtsaPieceHeader& header) {
    bytes_.assign(averagesAt(header), 0);
    std::memcpy(bytes_.data() + kMagicAt, kLtsaBlobMagic, 4);
    put(bytes_, kVersionAt, kLtsaBlobVersion);
    put(bytes_, kDigestAt, header.digest);
    put(bytes_, kPieceAt, header.piece);
    put(bytes_, kPiecesAt, header.pieces);
    put(bytes_, kRateAt, header.sampleRate);
    put(bytes_, kFftAt, uint32_t(header.fft));
    if (header.piece == 0) {
        put(bytes_, kLtsaPieceHeaderSize, uint32_t(header.dependency.size()));
        std::memcpy(bytes_.data() + kLtsaPieceHeaderSize + 4, header.dependency.data(),
                    header.dependency.size());
    }
    averages_ = 0;
}

void LtsaPieceEncoder::add(const LtsaAverage& average) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + averageBytes(int(average.power.size())));
    put(bytes_, at, average.startTime);
    put(bytes_, at + 8, average.effort);
    putFloats(bytes_, at + kAverageFixedBytes, average.power);
    ++averages_;
}

std::span<const unsigned char> LtsaPieceEncoder::finish() {
    put(bytes_, kAveragesAt, averages_);
    return bytes_;
}

bool decodePieceHeader(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                       std::string* error) {
    if (piece.size() < kLtsaPieceHeaderSize) return fail(error, "a piece ends inside its header");
    if (std::memcmp(piece.data() + kMagicAt, kLtsaBlobMagic, 4) != 0)
        return fail(error, "a piece does not begin with HLTA");
    if (const auto version = get<uint16_t>(piece, kVersionAt); version != kLtsaBlobVersion)
        return fail(error, "a piece is of format version " + std::to_string(version) + ", not " +
                               std::to_string(kLtsaBlobVersion));
    LtsaPieceHeader h;
    h.digest = get<uint64_t>(piece, kDigestAt);
    h.piece = get<uint32_t>(piece, kPieceAt);
    h.pieces = get<uint32_t>(piece, kPiecesAt);
    h.sampleRate = get<double>(piece, kRateAt);
    const auto fft = get<uint32_t>(piece, kFftAt);
    h.averages = get<uint32_t>(piece, kAveragesAt);
    if (h.piece >= h.pieces) return fail(error, "a piece's number is beyond the piece count");
    if (!(std::isfinite(h.sampleRate) && h.sampleRate > 0))
        return fail(error, "the sample rate is not a positive number");
    if (fft < uint32_t(kMinLtsaFft) || fft > uint32_t(kMaxLtsaFft))
        return fail(error, "the transform size " + std::to_string(fft) + " is out of range");
    h.fft = int(fft);
    if (h.piece == 0) {
        if (piece.size() < kLtsaPieceHeaderSize + 4) return fail(error, "piece 0 ends early");
        const auto length = get<uint32_t>(piece, kLtsaPieceHeaderSize);
        if (length > kMaxDependencyBytes || piece.size() < kLtsaPieceHeaderSize + 4 + length)
            return fail(error, "piece 0 ends inside its dependency text");
        h.dependency.assign(reinterpret_cast<const char*>(piece.data()) + kLtsaPieceHeaderSize + 4,
                            length);
    }
    const std::size_t bytes = piece.size() - averagesAt(h);
    const std::size_t each = averageBytes(h.fft / 2 + 1);
    if (bytes % each != 0 || bytes / each != h.averages)
        return fail(error, "a piece's size does not match its " + std::to_string(h.averages) +
                               " averages");
    *header = std::move(h);
    return true;
}

bool decodePiece(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                 const AverageSink& sink, std::string* error) {
    if (!decodePieceHeader(piece, header, error)) return false;
    const int bins = header->fft / 2 + 1;
    std::vector<float> power(std::size_t(bins), 0.0f);
    std::size_t at = averagesAt(*header);
    for (uint32_t i = 0; i < header->averages; ++i, at += averageBytes(bins)) {
        LtsaAverage average{get<double>(piece, at), get<float>(piece, at + 8), header->sampleRate,
                            header->fft, power};
        getFloats(piece, at + kAverageFixedBytes, power);
        if (!std::isfinite(average.startTime) || !(average.effort >= 0) ||
            !std::isfinite(average.effort) || !std::all_of(power.begin(), power.end(), [](float p) {
                return p >= 0 && p <= std::numeric_limits<float>::max();
            }))
            return fail(error, "an average holds a negative value or one that is not a number");
        if (!sink(average, error)) return false;
    }
    return true;
}

} // namespace haru
