// The bytes of one piece of a member's averages: its records' start times, efforts and power
// codes, each array byte-shuffled (all first bytes, then all second bytes, ...), as one zstd frame
// with its checksum. Shuffling puts the slowly varying high bytes of the codes (the exponents)
// together, which zstd then shrinks to a few bits each; the mantissas of noisy averages stay close
// to their eight bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace haru {

// A piece's records before compression.
struct PieceRecords {
    std::vector<double> startTimes; // seconds since 1970 UTC
    std::vector<float> efforts;     // seconds each stands for
    std::vector<uint16_t> codes;    // bins codes (power_code.h) per record, record after record
    void clear() {
        startTimes.clear();
        efforts.clear();
        codes.clear();
    }
};

// Compresses and decompresses pieces, keeping zstd's contexts and the shuffled bytes between
// calls. One per thread.
class PieceCodec {
  public:
    PieceCodec();
    ~PieceCodec();
    PieceCodec(const PieceCodec&) = delete;
    PieceCodec& operator=(const PieceCodec&) = delete;

    // The compressed piece, valid until the next call. Throws std::bad_alloc.
    std::span<const unsigned char> compress(const PieceRecords& records);
    // Reads back `count` records of `bins` bins; false with a text in *error when the bytes are
    // not such a piece (damaged, cut short, or of another size).
    bool decompress(std::span<const unsigned char> bytes, std::size_t count, std::size_t bins,
                    PieceRecords* records, std::string* error);

  private:
    struct Contexts;
    Contexts* contexts_;
    std::vector<unsigned char> plain_, packed_;
};

} // namespace haru
