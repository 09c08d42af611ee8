// The bytes of cached averages. A member's entry is stored as pieces of about kLtsaPieceBytes each
// (so that neither computing nor drawing ever holds a whole member's averages), each a blob of
// its own. All numbers little-endian:
//
//   offset  size  field
//        0     4  magic "HLTA"
//        4     2  format version (kLtsaBlobVersion)
//        6     2  zero
//        8     8  FNV-1a digest of the entry's dependency text: ties the pieces to one computation
//       16     4  this piece's number, from 0
//       20     4  the entry's number of pieces
//       24     8  sample rate, float64
//       32     4  transform size (the averages have fft / 2 + 1 bins)
//       36     4  averages in this piece
//       40        piece 0 only: the dependency text's length (4 bytes), then the text
//                 then per average: start time (float64, s since 1970), effort (float32, s),
//                 power per bin (float32, FS²/Hz)
#pragma once

#include "analysis/ltsa/averages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace haru {

inline constexpr char kLtsaBlobMagic[] = "HLTA";
inline constexpr uint16_t kLtsaBlobVersion = 1;
inline constexpr std::size_t kLtsaPieceHeaderSize = 40;
inline constexpr std::size_t kLtsaPieceBytes = std::size_t(1) << 20;

// Averages of `bins` bins that go in one piece (at least one).
std::size_t averagesPerPiece(int bins);
// Bytes of one average of `bins` bins.
std::size_t averageBytes(int bins);

uint64_t dependencyDigest(const std::string& dependency);

struct LtsaPieceHeader {
    uint64_t digest = 0;
    uint32_t piece = 0, pieces = 1;
    double sampleRate = 0;
    int fft = 0;
    uint32_t averages = 0;
    std::string dependency; // piece 0 only
};

// Builds one piece: begin, add its averages, take its bytes.
class LtsaPieceEncoder {
  public:
    void begin(const LtsaPieceHeader& header);
    void add(const LtsaAverage& average);
    uint32_t averages() const { return averages_; }
    // The finished piece; valid until the next begin.
    std::span<const unsigned char> finish();

  private:
    std::vector<unsigned char> bytes_;
    uint32_t averages_ = 0;
};

// Reads a piece's header, checking it and the piece's size. False with a text in *error.
bool decodePieceHeader(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                       std::string* error);
// Reads a piece and hands its averages to sink in order. False with a text in *error when the
// piece is damaged (sizes, values that are not numbers) or the sink fails.
bool decodePiece(std::span<const unsigned char> piece, LtsaPieceHeader* header,
                 const AverageSink& sink, std::string* error);

} // namespace haru
