// The bytes of cached averages. A member's entry is an index and pieces, each a blob of its own:
// the pieces hold the records (averages, or blocks of them) of one level, at most about
// kLtsaPieceBytes each, so that neither computing nor drawing ever holds a whole member's
// averages; the index, written last, says what the pieces were computed from. All numbers
// little-endian.
//
//   index:   offset size field
//                 0    4 magic "HLTA"
//                 4    2 format version (kLtsaBlobVersion)
//                 6    2 kind: 0
//                 8    8 FNV-1a digest of the dependency text, repeated in every piece
//                16    8 sample rate, float64
//                24    4 transform size (records have fft / 2 + 1 bins)
//                28    8 averages in the entry
//                36    2 levels in the entry
//                38    2 length of the dependency text, which follows
//
//   piece:   offset size field
//                 0    4 magic "HLTA"
//                 4    2 format version
//                 6    2 kind: 1
//                 8    8 the dependency text's digest
//                16    2 level (0: the averages; L: means of blocks of 8^L averages)
//                18    2 zero
//                20    4 the piece's number within its level, from 0
//                24    8 sample rate, float64
//                32    4 transform size
//                36    4 records in this piece
//                40      per record: start time (float64, s since 1970), effort (float32, s),
//                        power per bin (FS²/Hz, as a 16-bit code: power_code.h)
#pragma once

#include "analysis/ltsa/averages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace haru {

inline constexpr char kLtsaBlobMagic[] = "HLTA";
inline constexpr uint16_t kLtsaBlobVersion = 2;
inline constexpr std::size_t kLtsaHeaderSize = 40;
inline constexpr std::size_t kLtsaPieceBytes = std::size_t(1) << 18;

// Records of `bins` bins that go in one piece (at least one), and the bytes of one.
std::size_t recordsPerPiece(int bins);
std::size_t recordBytes(int bins);

uint64_t dependencyDigest(const std::string& dependency);

inline constexpr std::size_t kMaxDependencyBytes = 65535;

struct LtsaIndex {
    uint64_t digest = 0;
    double sampleRate = 0;
    int fft = 0;
    uint64_t averages = 0;
    uint32_t levels = 0;
    std::string dependency; // at most kMaxDependencyBytes
};
std::vector<unsigned char> encodeIndex(const LtsaIndex& index);
// False with a text in *error when the bytes are not an index of this format.
bool decodeIndex(std::span<const unsigned char> bytes, LtsaIndex* index, std::string* error);

struct LtsaPieceHeader {
    uint64_t digest = 0;
    int level = 0;
    uint32_t piece = 0;
    double sampleRate = 0;
    int fft = 0;
    uint32_t records = 0;
};

// Builds one piece: begin, add its records, take its bytes.
class LtsaPieceEncoder {
  public:
    void begin(const LtsaPieceHeader& header);
    void add(const LtsaAverage& record);
    uint32_t records() const { return records_; }
    // The finished piece; valid until the next begin.
    std::span<const unsigned char> finish();

  private:
    std::vector<unsigned char> bytes_;
    uint32_t records_ = 0;
};

// Reads a piece's header, checking it and the piece's size. False with a text in *error.
bool decodePieceHeader(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                       std::string* error);
// Reads a piece and hands its records to sink in order (with a count of 1; the reader of an
// entry knows how many averages each stands for). False with a text in *error when the piece is
// damaged (sizes, values that are not numbers) or the sink fails.
bool decodePiece(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                 const AverageSink& sink, std::string* error);

} // namespace haru
