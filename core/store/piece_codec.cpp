// Byte planes in and out, zstd at a low level (the planes of the mantissas gain nothing from a
// higher one) with its frame checksum.
#include "store/piece_codec.h"

#include <bit>
#include <cstring>
#include <new>
#include <zstd.h>

namespace haru {

namespace {

// Packs a piece's three arrays into one buffer of byte planes and compresses that as a single zstd
// frame; reading reverses both steps in the same array order. The frame holds no counts of its own
// for records or bins, so the reader must supply them, and the decompressed size is checked
// against them. Contexts and buffers are reused between calls, which is why a codec cannot be
// shared by threads working at once.
constexpr int kZstdLevel = 1;

// The unsigned integer as wide as T, since shifts need an integer; any width other than 8 or 4
// bytes falls to 16 bits.
template <typename T>
using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;

// Appends the values' bytes as planes, least significant first (the file is little-endian
// whatever the machine).
template <typename T> void shuffle(std::span<const T> values, std::vector<unsigned char>& out) {
    // Appends after what is already in out, so the arrays follow one another. The codes 0x1234 and
    // 0x5678 become 34 78 12 56.
    const std::size_t at = out.size(), n = values.size();
    out.resize(at + sizeof(T) * n);
    unsigned char* planes = out.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
        const auto bits = std::bit_cast<Bits<T>>(values[i]);
        for (std::size_t b = 0; b < sizeof(T); ++b)
            planes[b * n + i] = static_cast<unsigned char>(bits >> (8 * b));
    }
}

template <typename T>
void unshuffle(const unsigned char* planes, std::size_t n, std::vector<T>& out) {
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Bits<T> bits = 0;
        for (std::size_t b = 0; b < sizeof(T); ++b)
            bits |= Bits<T>(planes[b * n + i]) << (8 * b);
        out[i] = std::bit_cast<T>(bits);
    }
}

// The codes' two planes, in a loop the compiler vectorises.
void unshuffleCodes(const unsigned char* planes, std::size_t n, std::vector<uint16_t>& out) {
    out.resize(n);
    const unsigned char* low = planes;
    const unsigned char* high = planes + n;
    uint16_t* codes = out.data();
    // Low byte 0x34 and high byte 0x12 give 0x1234 again.
    for (std::size_t i = 0; i < n; ++i)
        codes[i] = uint16_t(low[i] | high[i] << 8);
}

} // namespace

struct PieceCodec::Contexts {
    ZSTD_CCtx* compress = nullptr;
    ZSTD_DCtx* decompress = nullptr;
};

PieceCodec::PieceCodec() : contexts_(new Contexts) {
    contexts_->compress = ZSTD_createCCtx();
    contexts_->decompress = ZSTD_createDCtx();
    // The destructor does not run when a constructor throws, so whichever context was made is
    // freed here; zstd's free functions accept null.
    if (contexts_->compress == nullptr || contexts_->decompress == nullptr) {
        ZSTD_freeCCtx(contexts_->compress);
        ZSTD_freeDCtx(contexts_->decompress);
        delete contexts_;
        throw std::bad_alloc();
    }
    // These parameters stay with the context for each later ZSTD_compress2 call.
    ZSTD_CCtx_setParameter(contexts_->compress, ZSTD_c_compressionLevel, kZstdLevel);
    ZSTD_CCtx_setParameter(contexts_->compress, ZSTD_c_checksumFlag, 1);
}

PieceCodec::~PieceCodec() {
    ZSTD_freeCCtx(contexts_->compress);
    ZSTD_freeDCtx(contexts_->decompress);
    delete contexts_;
}

std::span<const unsigned char> PieceCodec::compress(const PieceRecords& records) {
    plain_.clear();
    shuffle<double>(records.startTimes, plain_);
    shuffle<float>(records.efforts, plain_);
    shuffle<uint16_t>(records.codes, plain_);
    // With room for zstd's worst case, the output cannot run out of space. The span returned
    // points into this buffer, so the next call overwrites it.
    packed_.resize(ZSTD_compressBound(plain_.size()));
    const std::size_t size = ZSTD_compress2(contexts_->compress, packed_.data(), packed_.size(),
                                            plain_.data(), plain_.size());
    if (ZSTD_isError(size)) throw std::bad_alloc(); // only memory can fail a bounded compression
    return {packed_.data(), size};
}

bool PieceCodec::decompress(std::span<const unsigned char> bytes, std::size_t count,
                            std::size_t bins, PieceRecords* records, std::string* error) {
    // 100 records of 513 bins need 100 * (8 + 4 + 1026) = 103800 bytes.
    const std::size_t expected = count * (sizeof(double) + sizeof(float) + 2 * bins);
    plain_.resize(expected);
    const std::size_t size = ZSTD_decompressDCtx(contexts_->decompress, plain_.data(),
                                                 plain_.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(size)) {
        *error = std::string("a piece cannot be decompressed (") + ZSTD_getErrorName(size) + ")";
        return false;
    }
    // A frame with more than expected already fails above for want of room; this catches one that
    // holds less.
    if (size != expected) {
        *error = "a piece holds " + std::to_string(size) + " bytes, not the " +
                 std::to_string(expected) + " of its records";
        return false;
    }
    // The planes carry no markers, so the order and widths here must match those in compress().
    const unsigned char* at = plain_.data();
    unshuffle<double>(at, count, records->startTimes);
    at += sizeof(double) * count;
    unshuffle<float>(at, count, records->efforts);
    at += sizeof(float) * count;
    unshuffleCodes(at, count * bins, records->codes);
    return true;
}

} // namespace haru
