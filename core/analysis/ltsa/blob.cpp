// Little-endian fields over bytes, checked on the way in.
#include "analysis/ltsa/blob.h"

#include "analysis/ltsa/geometry.h"
#include "analysis/ltsa/power_code.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace haru {

namespace {

// Fields both kinds share.
constexpr std::size_t kMagicAt = 0, kVersionAt = 4, kKindAt = 6, kDigestAt = 8;
constexpr uint16_t kIndexKind = 0, kPieceKind = 1;
// Index fields.
constexpr std::size_t kIndexRateAt = 16, kIndexFftAt = 24, kIndexAveragesAt = 28,
                      kIndexLevelsAt = 36, kIndexTextLengthAt = 38;
// Ties the last field to the header's end, 38 + 2 = 40, so that moving or adding a field without
// adjusting the size stops the build. The piece layout has the same guard.
static_assert(kIndexTextLengthAt + 2 == kLtsaHeaderSize);
// Piece fields.
constexpr std::size_t kLevelAt = 16, kPieceAt = 20, kPieceRateAt = 24, kPieceFftAt = 32,
                      kRecordsAt = 36;
static_assert(kRecordsAt + 4 == kLtsaHeaderSize);
// Per record: start time, effort, then the bins' codes.
constexpr std::size_t kRecordFixedBytes = 8 + 4;
constexpr std::size_t kPowerCodeBytes = 2;

// The unsigned integer as wide as T, through which floats and integers share one byte loop. Widths
// other than 8, 4 and 2 bytes fail to compile at the bit_cast.
template <typename T>
using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;

// Shifting the value instead of copying memory gives the same bytes on any machine: 0x1234 is
// written as 34 12. Nothing is grown or bounds-checked, so the vector must already reach past the
// field.
template <typename T> void put(std::vector<unsigned char>& bytes, std::size_t at, T value) {
    const auto bits = std::bit_cast<Bits<T>>(value);
    for (std::size_t i = 0; i < sizeof bits; ++i)
        bytes[at + i] = static_cast<unsigned char>(bits >> (8 * i));
}

// The reverse of put, likewise without a bounds check: callers compare the blob's size with what
// they are about to read first.
template <typename T> T get(std::span<const unsigned char> bytes, std::size_t at) {
    Bits<T> bits = 0;
    for (std::size_t i = 0; i < sizeof bits; ++i)
        bits |= Bits<T>(bytes[at + i]) << (8 * i);
    return std::bit_cast<T>(bits);
}

// Powers in and out in bulk, as their codes.
void putPowers(std::vector<unsigned char>& bytes, std::size_t at, std::span<const float> powers) {
    unsigned char* out = bytes.data() + at;
    for (std::size_t i = 0; i < powers.size(); ++i) {
        const uint16_t code = powerCode(powers[i]);
        out[2 * i] = static_cast<unsigned char>(code);
        out[2 * i + 1] = static_cast<unsigned char>(code >> 8);
    }
}

void getPowers(std::span<const unsigned char> bytes, std::size_t at, std::span<float> powers) {
    const unsigned char* in = bytes.data() + at;
    for (std::size_t i = 0; i < powers.size(); ++i)
        powers[i] = powerOfCode(uint16_t(in[2 * i] | in[2 * i + 1] << 8));
}

// Returns false so that a failed check can set its text and leave in one statement.
bool fail(std::string* error, const std::string& text) {
    *error = "The cached averages are damaged: " + text + ".";
    return false;
}

void putCommon(std::vector<unsigned char>& bytes, uint16_t kind, uint64_t digest) {
    // Copies the four letters only; the literal's closing zero would spill into the version field.
    std::memcpy(bytes.data() + kMagicAt, kLtsaBlobMagic, 4);
    put(bytes, kVersionAt, kLtsaBlobVersion);
    put(bytes, kKindAt, kind);
    put(bytes, kDigestAt, digest);
}

bool checkCommon(std::span<const unsigned char> bytes, uint16_t kind, std::string* error) {
    // The size comes first because the reads that follow index the bytes unchecked. The version is
    // tested before any other field after the magic, since another version may lay those out
    // differently.
    if (bytes.size() < kLtsaHeaderSize) return fail(error, "a blob ends inside its header");
    if (std::memcmp(bytes.data() + kMagicAt, kLtsaBlobMagic, 4) != 0)
        return fail(error, "a blob does not begin with HLTA");
    if (const auto version = get<uint16_t>(bytes, kVersionAt); version != kLtsaBlobVersion)
        return fail(error, "a blob is of format version " + std::to_string(version) + ", not " +
                               std::to_string(kLtsaBlobVersion));
    if (get<uint16_t>(bytes, kKindAt) != kind)
        return fail(error, kind == kIndexKind ? "the index is a piece" : "a piece is an index");
    return true;
}

// The size is still unsigned here, so a huge stored value cannot turn negative before it is
// compared. The upper limit also bounds the bins that decodePiece allocates.
bool checkSpectrum(double sampleRate, uint32_t fft, std::string* error) {
    if (!(std::isfinite(sampleRate) && sampleRate > 0))
        return fail(error, "the sample rate is not a positive number");
    if (fft < uint32_t(kMinLtsaFft) || fft > uint32_t(kMaxLtsaFft))
        return fail(error, "the transform size " + std::to_string(fft) + " is out of range");
    return true;
}

// Whether every value is a number of 0 or more (in a loop the compiler can vectorise).
bool nonNegativeNumbers(std::span<const float> values) {
    bool all = true;
    // NaN fails the first comparison and infinity the second. The single & evaluates both without
    // a branch.
    for (const float value : values)
        all &= (value >= 0) & (value <= std::numeric_limits<float>::max());
    return all;
}

} // namespace

// A transform size of 1024 has 513 bins, so a record takes 12 + 2 * 513 = 1038 bytes.
std::size_t recordBytes(int bins) {
    return kRecordFixedBytes + kPowerCodeBytes * std::size_t(bins);
}

std::size_t recordsPerPiece(int bins) {
    // With records of 1038 bytes, 262144 / 1038 gives 252 per piece. The header is not counted,
    // and a record larger than kLtsaPieceBytes still gets a piece of its own.
    return std::max<std::size_t>(1, kLtsaPieceBytes / recordBytes(bins));
}

uint64_t dependencyDigest(const std::string& dependency) {
    uint64_t hash = 0xcbf29ce484222325u;
    // Bytes are taken as unsigned char, since a sign-extended character above 127 would change the
    // digest between platforms. The multiplication wraps modulo 2^64, as the hash requires.
    for (const unsigned char c : dependency) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    return hash;
}

std::vector<unsigned char> encodeIndex(const LtsaIndex& index) {
    std::vector<unsigned char> bytes(kLtsaHeaderSize + index.dependency.size());
    putCommon(bytes, kIndexKind, index.digest);
    put(bytes, kIndexRateAt, index.sampleRate);
    put(bytes, kIndexFftAt, uint32_t(index.fft));
    put(bytes, kIndexAveragesAt, index.averages);
    put(bytes, kIndexLevelsAt, uint16_t(index.levels));
    // The length has 16 bits, so the text must keep to kMaxDependencyBytes. A text of 65536 bytes
    // would be recorded as 0, and decodeIndex would refuse the blob for its size.
    put(bytes, kIndexTextLengthAt, uint16_t(index.dependency.size()));
    std::memcpy(bytes.data() + kLtsaHeaderSize, index.dependency.data(), index.dependency.size());
    return bytes;
}

bool decodeIndex(std::span<const unsigned char> bytes, LtsaIndex* index, std::string* error) {
    if (!checkCommon(bytes, kIndexKind, error)) return false;
    // Fields gather in a local that is moved out after the last check, so a refused blob leaves
    // *index as it was.
    LtsaIndex i;
    i.digest = get<uint64_t>(bytes, kDigestAt);
    i.sampleRate = get<double>(bytes, kIndexRateAt);
    const auto fft = get<uint32_t>(bytes, kIndexFftAt);
    if (!checkSpectrum(i.sampleRate, fft, error)) return false;
    i.fft = int(fft);
    i.averages = get<uint64_t>(bytes, kIndexAveragesAt);
    i.levels = get<uint16_t>(bytes, kIndexLevelsAt);
    const auto length = get<uint16_t>(bytes, kIndexTextLengthAt);
    // The sizes must agree exactly: a cut-off text and trailing bytes are both refused, and the
    // assign below stays inside the blob.
    if (bytes.size() != kLtsaHeaderSize + length)
        return fail(error, "the index's size does not match its dependency text");
    i.dependency.assign(reinterpret_cast<const char*>(bytes.data()) + kLtsaHeaderSize, length);
    *index = std::move(i);
    return true;
}

void LtsaPieceEncoder::begin(const LtsaPieceHeader& header) {
    // Zeroing the header also settles the two bytes at offset 18, which no put touches. The record
    // count stays 0 until finish, and header.records is ignored.
    bytes_.assign(kLtsaHeaderSize, 0);
    putCommon(bytes_, kPieceKind, header.digest);
    put(bytes_, kLevelAt, uint16_t(header.level));
    put(bytes_, kPieceAt, header.piece);
    put(bytes_, kPieceRateAt, header.sampleRate);
    put(bytes_, kPieceFftAt, uint32_t(header.fft));
    records_ = 0;
}

// The record's size follows from its own number of bins, while decodePieceHeader derives it from
// the header's transform size. Each record must therefore carry fft / 2 + 1 powers, or the piece
// will not decode.
void LtsaPieceEncoder::add(const LtsaAverage& record) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + recordBytes(int(record.power.size())));
    put(bytes_, at, record.startTime);
    put(bytes_, at + 8, record.effort);
    putPowers(bytes_, at + kRecordFixedBytes, record.power);
    ++records_;
}

std::span<const unsigned char> LtsaPieceEncoder::finish() {
    // The count is known only now and is written into the header in place. The returned span
    // points into bytes_, so a further add can invalidate it as well as a begin.
    put(bytes_, kRecordsAt, records_);
    return bytes_;
}

bool decodePieceHeader(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                       std::string* error) {
    if (!checkCommon(piece, kPieceKind, error)) return false;
    LtsaPieceHeader h;
    h.digest = get<uint64_t>(piece, kDigestAt);
    h.level = get<uint16_t>(piece, kLevelAt);
    h.piece = get<uint32_t>(piece, kPieceAt);
    h.sampleRate = get<double>(piece, kPieceRateAt);
    const auto fft = get<uint32_t>(piece, kPieceFftAt);
    if (!checkSpectrum(h.sampleRate, fft, error)) return false;
    h.fft = int(fft);
    h.records = get<uint32_t>(piece, kRecordsAt);
    // Cannot wrap, because checkCommon has refused anything shorter than a header.
    const std::size_t bytes = piece.size() - kLtsaHeaderSize;
    const std::size_t each = recordBytes(h.fft / 2 + 1);
    // Three records of 1038 bytes need exactly 3114 bytes after the header. Testing both remainder
    // and quotient catches a partial record as well as a wrong count.
    if (bytes % each != 0 || bytes / each != h.records)
        return fail(error,
                    "a piece's size does not match its " + std::to_string(h.records) + " records");
    *header = h;
    return true;
}

bool decodePiece(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                 const AverageSink& sink, std::string* error) {
    // This also proves that the piece holds header->records whole records, which keeps the
    // unchecked reads in the loop within bounds.
    if (!decodePieceHeader(piece, header, error)) return false;
    const int bins = header->fft / 2 + 1;
    std::vector<float> power(std::size_t(bins), 0.0f);
    std::size_t at = kLtsaHeaderSize;
    for (uint32_t i = 0; i < header->records; ++i, at += recordBytes(bins)) {
        // The record's power is a view of the vector that getPowers fills next, so it shows the
        // new values. Every record reuses that vector, and a sink must copy what it keeps.
        const LtsaAverage record{get<double>(piece, at), get<float>(piece, at + 8),
                                 header->sampleRate, header->fft, power};
        getPowers(piece, at + kRecordFixedBytes, power);
        // Records are checked one at a time, so the sink may already have received earlier ones
        // when a damaged one is found. A caller that gets false has to discard them.
        if (!std::isfinite(record.startTime) || !nonNegativeNumbers({&record.effort, 1}) ||
            !nonNegativeNumbers(power))
            return fail(error, "a record holds a negative value or one that is not a number");
        if (!sink(record, error)) return false;
    }
    return true;
}

} // namespace haru
