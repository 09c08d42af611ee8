// The file that holds one member's averages in the store. All numbers little-endian.
//
//   offset size field
//        0    8 magic "HARULTSA"
//        8    2 format version (kEntryFileVersion)
//       10    2 zero
//       12    4 header bytes: this fixed part, the key and the piece table
//       16    8 sample rate, float64
//       24    4 transform size (records hold fft / 2 + 1 bins)
//       28    4 levels (kLtsaLevels)
//       32    8 averages of the member
//       40    4 pieces
//       44    4 bytes of the key text
//       48    8 FNV-1a digest of the header's bytes with this field taken as zero
//       56      the key text (store/entry_name.h: settings, member, identity, dependency)
//   then per piece (kPieceEntryBytes):
//        0    2 level (0: the averages; L: means of blocks of 8^L averages)
//        2    2 zero
//        4    4 records
//        8    4 compressed bytes
//       12    4 zero
//       16    8 offset of the piece in the file
//       24    8 the first record's start, seconds since 1970
//       32    8 the last record's end
//   then the pieces (store/piece_codec.h), in the order they were filled.
//
// The pieces of each level hold its records in time order, recordsPerPiece(bins) to a piece but
// the last, so that record j of a level is record j % perPiece of its piece j / perPiece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace haru {

inline constexpr char kEntryFileMagic[8] = {'H', 'A', 'R', 'U', 'L', 'T', 'S', 'A'};
inline constexpr uint16_t kEntryFileVersion = 1;
inline constexpr std::size_t kEntryFixedBytes = 56;
inline constexpr std::size_t kPieceEntryBytes = 40;
// A piece holds about this many bytes of records before compression.
inline constexpr std::size_t kPiecePlainBytes = std::size_t(1) << 18;
// Headers larger than this are refused as damage (a key is a few hundred bytes, a year-long
// member of one-second averages some ten thousand pieces).
inline constexpr std::size_t kMaxEntryHeaderBytes = std::size_t(64) << 20;

struct PieceEntry {
    int level = 0;
    uint32_t records = 0;
    uint32_t bytes = 0;
    uint64_t offset = 0;
    double from = 0, to = 0;
};

struct EntryHeader {
    double sampleRate = 0;
    int fft = 0;
    uint32_t levels = 0;
    uint64_t averages = 0;
    std::string key;
    std::vector<PieceEntry> pieces;
    std::size_t bytes() const {
        return kEntryFixedBytes + key.size() + kPieceEntryBytes * pieces.size();
    }
};

// Records of `bins` bins in a piece (at least one).
std::size_t recordsPerPiece(int bins);

std::vector<unsigned char> encodeEntryHeader(const EntryHeader& header);
// Writes the digest of a whole header's bytes into its field, as the writer seals a header.
void sealEntryHeader(std::span<unsigned char> header);
// The header's size from its fixed part (kEntryFixedBytes); false with a text when the bytes are
// not the start of an entry file of this version.
bool entryHeaderBytes(std::span<const unsigned char> fixed, std::size_t* bytes, std::string* error);
// Reads the whole header back, checking its digest and its fields. False with a text.
bool decodeEntryHeader(std::span<const unsigned char> bytes, EntryHeader* header,
                       std::string* error);

} // namespace haru
