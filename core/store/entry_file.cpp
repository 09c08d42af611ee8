// Little-endian fields over bytes, checked on the way in.
#include "store/entry_file.h"

#include "analysis/ltsa/geometry.h"
#include "base/digest.h"
#include "base/fail_with.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace haru {

namespace {

// Turns the header of an entry file into bytes and back, one field at a time at the offsets below,
// so that neither the machine's byte order nor struct padding reaches the file. Encoding lays down
// the fixed fields, the key and the piece table, then seals them with a digest, which has to come
// last because it covers the rest. Decoding takes two steps: entryHeaderBytes() gets the whole
// size from the fixed part, so that a caller knows how much to read, and decodeEntryHeader()
// checks the digest before it uses the counts. The caller's header is assigned only once every
// check has passed.
constexpr std::size_t kVersionAt = 8, kHeaderBytesAt = 12, kRateAt = 16, kFftAt = 24,
                      kLevelsAt = 28, kAveragesAt = 32, kPiecesAt = 40, kKeyBytesAt = 44,
                      kDigestAt = 48;
// The digest is the last fixed field (48 + 8 = 56), so the key text starts right behind it.
static_assert(kDigestAt + 8 == kEntryFixedBytes);
// Offsets within one entry of the piece table. Bytes 2-3 and 12-15 belong to no field and keep the
// zeros of the encoder's buffer.
constexpr std::size_t kLevelAt = 0, kRecordsAt = 4, kBytesAt = 8, kOffsetAt = 16, kFromAt = 24,
                      kToAt = 32;
static_assert(kToAt + 8 == kPieceEntryBytes);
// Bytes of a record before compression: start time, effort, a code a bin.
constexpr std::size_t kRecordFixedBytes = 8 + 4, kCodeBytes = 2;

// The unsigned integer as wide as T. Types of neither 8 nor 4 bytes get 16 bits, so a one-byte
// type fails to compile in the bit_cast.
template <typename T>
using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;

// Writes the lowest byte first by shifting: the uint32_t 0x01020304 becomes 04 03 02 01. The
// argument's type decides how many bytes are written, hence the casts to the field's width at the
// calls.
template <typename T> void put(unsigned char* at, T value) {
    const auto bits = std::bit_cast<Bits<T>>(value);
    for (std::size_t i = 0; i < sizeof bits; ++i)
        at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

template <typename T> T get(const unsigned char* at) {
    Bits<T> bits = 0;
    // The byte is widened before the shift; as a plain int it could not be shifted by 32 bits or
    // more for the 8-byte fields.
    for (std::size_t i = 0; i < sizeof bits; ++i)
        bits |= Bits<T>(at[i]) << (8 * i);
    return std::bit_cast<T>(bits);
}

// The digest of a header's bytes with its own field taken as zero.
uint64_t digestOf(std::span<const unsigned char> bytes) {
    std::string copy(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Zeroing the field in the copy gives the same digest before and after sealing, so the writer
    // and the check agree. The bytes must reach at least to the end of that field.
    std::fill(copy.begin() + kDigestAt, copy.begin() + kDigestAt + 8, '\0');
    return fnv1a64(copy);
}

bool damaged(std::string* error, const std::string& what) {
    return failWith(error, what);
}

} // namespace

// With 513 bins a record takes 12 + 1026 = 1038 bytes, and 262144 / 1038 gives 252 records. A
// record larger than a whole piece still gets a piece of its own. openLtsaEntry() derives the
// piece counts of stored files from this number, so changing it makes existing entries fail to
// match.
std::size_t recordsPerPiece(int bins) {
    return std::max<std::size_t>(1, kPiecePlainBytes /
                                        (kRecordFixedBytes + kCodeBytes * std::size_t(bins)));
}

std::vector<unsigned char> encodeEntryHeader(const EntryHeader& h) {
    std::vector<unsigned char> bytes(h.bytes(), 0);
    unsigned char* b = bytes.data();
    std::memcpy(b, kEntryFileMagic, sizeof kEntryFileMagic);
    put(b + kVersionAt, kEntryFileVersion);
    put(b + kHeaderBytesAt, uint32_t(bytes.size()));
    put(b + kRateAt, h.sampleRate);
    put(b + kFftAt, uint32_t(h.fft));
    put(b + kLevelsAt, h.levels);
    put(b + kAveragesAt, h.averages);
    put(b + kPiecesAt, uint32_t(h.pieces.size()));
    put(b + kKeyBytesAt, uint32_t(h.key.size()));
    std::memcpy(b + kEntryFixedBytes, h.key.data(), h.key.size());
    unsigned char* table = b + kEntryFixedBytes + h.key.size();
    for (const PieceEntry& p : h.pieces) {
        put(table + kLevelAt, uint16_t(p.level));
        put(table + kRecordsAt, p.records);
        put(table + kBytesAt, p.bytes);
        put(table + kOffsetAt, p.offset);
        put(table + kFromAt, p.from);
        put(table + kToAt, p.to);
        table += kPieceEntryBytes;
    }
    sealEntryHeader(bytes);
    return bytes;
}

// A header can be sealed again after a field is changed, since the old digest does not enter the
// new one. The span must be exactly the header: further bytes would change the digest.
void sealEntryHeader(std::span<unsigned char> header) {
    put(header.data() + kDigestAt, digestOf(header));
}

bool entryHeaderBytes(std::span<const unsigned char> fixed, std::size_t* bytes,
                      std::string* error) {
    if (fixed.size() < kEntryFixedBytes) return damaged(error, "the file ends inside its header");
    if (std::memcmp(fixed.data(), kEntryFileMagic, sizeof kEntryFileMagic) != 0)
        return damaged(error, "the file does not begin with HARULTSA");
    if (const auto version = get<uint16_t>(fixed.data() + kVersionAt); version != kEntryFileVersion)
        return damaged(error, "the file is of format version " + std::to_string(version) +
                                  ", not " + std::to_string(kEntryFileVersion));
    *bytes = get<uint32_t>(fixed.data() + kHeaderBytesAt);
    // The lower bound keeps a caller's subtraction of the fixed part from wrapping; the upper one
    // limits what is allocated for a size the digest has not confirmed yet.
    if (*bytes < kEntryFixedBytes || *bytes > kMaxEntryHeaderBytes)
        return damaged(error, "the header's size " + std::to_string(*bytes) + " is out of range");
    return true;
}

bool decodeEntryHeader(std::span<const unsigned char> bytes, EntryHeader* header,
                       std::string* error) {
    std::size_t size = 0;
    if (!entryHeaderBytes(bytes, &size, error)) return false;
    if (bytes.size() < size) return damaged(error, "the file ends inside its header");
    // The caller may pass more than the header; the digest covers only its own bytes.
    bytes = bytes.first(size);
    const unsigned char* b = bytes.data();
    if (get<uint64_t>(b + kDigestAt) != digestOf(bytes))
        return damaged(error, "the header's digest does not match it");
    EntryHeader h;
    h.sampleRate = get<double>(b + kRateAt);
    const auto fft = get<uint32_t>(b + kFftAt);
    // The transform size is compared while still unsigned, so a value beyond the range of int is
    // refused here instead of turning negative in the cast below.
    if (!(std::isfinite(h.sampleRate) && h.sampleRate > 0) || fft < uint32_t(kMinLtsaFft) ||
        fft > uint32_t(kMaxLtsaFft))
        return damaged(error, "the header holds no sample rate and transform size");
    h.fft = int(fft);
    h.levels = get<uint32_t>(b + kLevelsAt);
    h.averages = get<uint64_t>(b + kAveragesAt);
    const auto pieces = get<uint32_t>(b + kPiecesAt);
    const auto keyBytes = get<uint32_t>(b + kKeyBytesAt);
    // The sum must match exactly: a key of 200 bytes and 3 pieces need 56 + 200 + 120 = 376. As
    // the size is already limited, this also bounds the resize and keeps the table reads inside
    // the bytes.
    if (kEntryFixedBytes + std::size_t(keyBytes) + kPieceEntryBytes * std::size_t(pieces) != size)
        return damaged(error, "the header's size does not match its key and pieces");
    h.key.assign(reinterpret_cast<const char*>(b) + kEntryFixedBytes, keyBytes);
    const unsigned char* table = b + kEntryFixedBytes + keyBytes;
    h.pieces.resize(pieces);
    for (PieceEntry& p : h.pieces) {
        p.level = get<uint16_t>(table + kLevelAt);
        p.records = get<uint32_t>(table + kRecordsAt);
        p.bytes = get<uint32_t>(table + kBytesAt);
        p.offset = get<uint64_t>(table + kOffsetAt);
        p.from = get<double>(table + kFromAt);
        p.to = get<double>(table + kToAt);
        // A piece must lie behind the header, hold records and span finite times in order. Whether
        // its bytes reach past the end of the file shows only when it is read.
        if (p.offset < size || p.records == 0 || !std::isfinite(p.from) || !std::isfinite(p.to) ||
            p.to < p.from)
            return damaged(error, "the header's table of pieces is damaged");
        table += kPieceEntryBytes;
    }
    *header = std::move(h);
    return true;
}

} // namespace haru
