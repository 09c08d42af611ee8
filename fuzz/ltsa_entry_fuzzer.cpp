// The LTSA store's files from arbitrary bytes: a header (its digest made right, so that the fields
// behind it are reached) either refused with a text or read back into fields that the reader can
// rely on, and the pieces its table places inside the bytes read as the store reads them; a piece
// on its own either refused or decompressed into exactly its records' arrays.
#include "harness.h"
#include "store/entry_file.h"
#include "store/piece_codec.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static haru::PieceCodec codec;
    if (size < 3) return 0;
    std::string error;
    if (data[0] % 2 == 0) {
        std::vector<unsigned char> bytes(data + 1, data + size);
        // The digest the writer would have put there.
        std::size_t declared = 0;
        if (bytes.size() >= haru::kEntryFixedBytes &&
            haru::entryHeaderBytes(bytes, &declared, &error) && declared <= bytes.size())
            haru::sealEntryHeader({bytes.data(), declared});
        haru::EntryHeader header;
        if (!haru::decodeEntryHeader(bytes, &header, &error)) {
            FUZZ_CHECK(!error.empty(), "a header refused without a text");
            return 0;
        }
        FUZZ_CHECK(header.bytes() <= bytes.size(), "header of %zu bytes in %zu", header.bytes(),
                   bytes.size());
        for (const haru::PieceEntry& p : header.pieces)
            FUZZ_CHECK(p.offset >= header.bytes() && p.records > 0 && p.to >= p.from,
                       "piece at %llu", static_cast<unsigned long long>(p.offset));
        // Written again, it reads back the same.
        const std::vector<unsigned char> again = haru::encodeEntryHeader(header);
        haru::EntryHeader back;
        FUZZ_CHECK(haru::decodeEntryHeader(again, &back, &error), "rewritten header refused");
        FUZZ_CHECK(back.key == header.key && back.pieces.size() == header.pieces.size(),
                   "rewritten header differs");
        // The pieces that lie in the bytes, read as the store reads them: as many records of the
        // header's bins as the table says (within what a piece can hold).
        const auto bins = std::size_t(header.fft / 2 + 1);
        for (const haru::PieceEntry& p : header.pieces) {
            if (p.offset > bytes.size() || p.bytes > bytes.size() - p.offset ||
                p.records > haru::kPiecePlainBytes / (2 * bins))
                continue;
            haru::PieceRecords records;
            if (!codec.decompress({bytes.data() + p.offset, p.bytes}, p.records, bins, &records,
                                  &error)) {
                FUZZ_CHECK(!error.empty(), "a piece refused without a text");
                continue;
            }
            FUZZ_CHECK(records.codes.size() == std::size_t(p.records) * bins,
                       "a piece of %zu codes", records.codes.size());
        }
        return 0;
    }
    const std::size_t count = data[1] % 8 + 1, bins = std::size_t(data[2]) % 64 + 1;
    haru::PieceRecords records;
    if (!codec.decompress({data + 3, size - 3}, count, bins, &records, &error)) {
        FUZZ_CHECK(!error.empty(), "a piece refused without a text");
        return 0;
    }
    FUZZ_CHECK(records.startTimes.size() == count && records.efforts.size() == count &&
                   records.codes.size() == count * bins,
               "a piece of %zu records", records.startTimes.size());
    // Compressed again, it reads back the same.
    const auto packed = codec.compress(records);
    const std::vector<unsigned char> copy(packed.begin(), packed.end());
    haru::PieceRecords back;
    FUZZ_CHECK(codec.decompress(copy, count, bins, &back, &error), "recompressed piece refused");
    FUZZ_CHECK(back.codes == records.codes, "recompressed piece differs");
    return 0;
}
