// Writes the generated seeds of each fuzz target: valid files of both header variants, truncated
// and odd-sized ones, recognition texts, writer inputs, time texts, metadata fields, sensitivity
// tables and LTSA store files. Usage:
// haru_fuzz_seeds DIR; the seeds go to DIR/<target>/.
#include "analysis/ltsa/blocks.h"
#include "analysis/ltsa/power_code.h"
#include "store/entry_file.h"
#include "store/piece_codec.h"
#include "support/fixtures.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sndfile.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixtures::Bytes;

// Takes the header by value and appends count bytes, each 37 more than the last, modulo 256. With
// first 0x70 they run 112, 149, 186, 223, 4. As 37 is odd, every byte value turns up before the
// pattern repeats after 256 bytes.
Bytes withSamples(Bytes header, size_t count, unsigned char first) {
    for (size_t i = 0; i < count; ++i)
        header.push_back(static_cast<unsigned char>(first + i * 37));
    return header;
}

// The minimum keeps resize from ever padding with zeros: a size beyond the end returns the bytes
// whole.
Bytes prefix(Bytes bytes, size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

std::vector<Bytes> files() {
    const std::string date = "103 045:12:34:56:78";
    const Bytes bir16 = withSamples(fixtures::birHeader(date, 2, 1000, 2), 400, 0x70);
    const Bytes bir8 = withSamples(fixtures::birHeader(date, 3, 200, 0), 301, 0x80);
    const Bytes tagWest =
        withSamples(fixtures::tagHeader("H0145N125W", "99 045:12:34:56:**"), 200, 1);
    const Bytes tagEast =
        withSamples(fixtures::tagHeader("h0145s079e", "99Y045:12:34:56:78"), 99, 9);
    // The explicit length 4 keeps the NUL in the string; built from the pointer alone, it would
    // end after the three letters.
    const Bytes lower = withSamples(
        fixtures::birHeader("99-045:12:34:56:78", 1, 8000, 2, std::string("bir\0", 4)), 64, 0);
    std::vector<Bytes> all = {bir16, bir8, tagWest, tagEast, lower};
    // The cuts gather around the 256-byte header: 255 is one byte short, 256 is a header with no
    // samples, 257 has a single sample byte. The pointers go to the named locals, not to elements
    // of the list, so growing the list cannot invalidate them.
    for (const Bytes* b : {&bir16, &tagWest})
        for (size_t size : {0, 4, 100, 116, 200, 224, 227, 255, 256, 257})
            all.push_back(prefix(*b, size));
    return all;
}

// Pairs each of five extensions with each of three headers, 15 seeds in all, so that extension and
// header agree in some and contradict each other in others.
std::vector<Bytes> recognitionTexts() {
    std::vector<Bytes> all;
    for (const char* ext : {"dat", "017", "999", "wav", ""}) {
        for (const Bytes& header :
             {fixtures::birHeader("103 045:12:34:56:78", 1, 1000, 2),
              fixtures::tagHeader("H0145N125W", "99 045:12:34:56:**"), Bytes{'R', 'I', 'F', 'F'}}) {
            // A flag byte of 0 leaves both texts in play; bit 0 would make the target pass a null
            // extension, bit 1 a null header.
            Bytes b = {0};
            b.insert(b.end(), ext, ext + std::strlen(ext));
            // The target splits at the first newline, so it is written even after the empty
            // extension. Without it the extension's letters would be read as the start of the
            // header.
            b.push_back('\n');
            b.insert(b.end(), header.begin(), header.end());
            all.push_back(b);
        }
    }
    return all;
}

// Lays out two doubles in the machine's own byte order, two single bytes, then 16-bit values low
// byte first. With 64 values that is 18 + 128 = 146 bytes.
Bytes writerInput(double start, double rate, unsigned char channels, unsigned char mode,
                  size_t values) {
    Bytes b(sizeof start + sizeof rate);
    std::memcpy(b.data(), &start, sizeof start);
    std::memcpy(b.data() + sizeof start, &rate, sizeof rate);
    b.push_back(channels);
    b.push_back(mode);
    for (size_t i = 0; i < values; ++i) {
        // The cast wraps modulo 65536, which spreads the values over the whole 16-bit range: i =
        // 23 gives 62813 and i = 24 gives 65544 - 65536 = 8.
        const auto v = static_cast<unsigned short>(i * 2731);
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    }
    return b;
}

std::vector<Bytes> writerInputs() {
    // An ordinary recording first, then the edges: the epoch itself, the last hundredth before
    // 2^31 seconds with the largest 16-bit rate, a negative start with zero rate and channels, and
    // a fractional rate with no values at all.
    return {writerInput(1045226096.78, 1000, 1, 0, 64), writerInput(0, 1, 2, 1, 64),
            writerInput(2147483647.99, 65535, 8, 2, 64), writerInput(-1, 0, 0, 0, 8),
            writerInput(1e9, 44100.4, 3, 0, 0)};
}

std::vector<Bytes> sensitivityTables() {
    std::vector<Bytes> all;
    // In the second text the space after \xBF also ends the escape: hex escapes take as many hex
    // digits as follow, and the f would be one of them. That text combines a byte order mark, CRLF
    // line ends, a blank line, signs and exponents.
    for (const std::string text : {"frequency_hz,sensitivity_db\n10,-180\n100,-170.5\n1000,-166\n",
                                   "\xEF\xBB\xBF f , s \r\n\r\n+1e1, -1.8e2\r\n20,-175",
                                   "10,-180\n10,-170\n", "abc,-170\n", "5\n", "-5,1,2\n"})
        all.emplace_back(text.begin(), text.end());
    return all;
}

std::vector<Bytes> deploymentMetadata() {
    std::vector<Bytes> all;
    // Block style, then the same kind of mapping as JSON, then inputs that strain the reader: a
    // list where a mapping is usual, a latitude past 90, an alias inside the very node it names,
    // and a quote left open.
    for (const std::string text :
         {"title: Monterey Bay hydrophone, deployment 7\nsummary: Ambient sound.\nid: mb-dep7\n"
          "position: {latitude: 36.71, longitude: -122.19}\ndepth: 890\n"
          "calibration:\n  sensitivity: -176.5\n  full_scale: 3.0\n  gain: 6\n",
          "{\"title\": \"T\", \"calibration\": {\"end_to_end\": 170}}",
          "calibration: {sensitivity_table: t.csv}\n", "site: x\n", "- a\n- b\n",
          "position: {latitude: 91}\n", "title: &a [*a]\n", "title: 'open\n"})
        all.emplace_back(text.begin(), text.end());
    return all;
}

// haru serve's requests: the endpoint's number, then a query or a selection's body.
std::vector<Bytes> serveRequests() {
    std::vector<Bytes> all;
    // The target takes the first byte modulo 4: 0 to 2 are query strings, 3 is a JSON body. The
    // first seed adds its NUL as a separate string, because a literal beginning with NUL would
    // convert to an empty one. The last query repeats a key and has a broken percent escape, an
    // exponent for a width and a negative height.
    for (const std::string& text :
         {std::string(1, '\0') +
              "from=1045180800&to=1045184700&width=800&height=200&log_frequency=1",
          std::string("\1from=2003-02-14T00%3A20%3A00Z&to=2003-02-14T00:22Z&width=1200&height=400"
                      "&min_db=-90&max_db=-10&fft=256&channel=2"),
          std::string("\2from=1045182000&to=1045182120&speed=0.5&channel=1&token=ab"),
          std::string(
              "\3{\"begin\":1045182000.5,\"end\":\"2003-02-14T00:20:03Z\",\"low_freq\":100,"
              "\"high_freq\":400,\"channel\":1,\"annotation\":\"moan\",\"extra\":{\"Score\":"
              "\"0.9\"}}"),
          std::string("\1from=1&from=2&to=%zz&width=1e9&height=-1")})
        all.emplace_back(text.begin(), text.end());
    return all;
}

std::vector<Bytes> timeTexts() {
    std::vector<Bytes> all;
    // Several texts name the same second in different ways: 21:34:56.775+09:00 is 12:34:56.775Z,
    // and 1045226096.780 is 12:34:56.78Z on that day. The one ending in 59.995 would carry into
    // the year 10000 if rounded to hundredths.
    for (const char* text :
         {"2003-02-14T12:34:56.78Z", "20030214T123456Z", "2003-02-14 21:34:56.775+09:00",
          "2003-02-14t07:34z", "2003-02-14", "1045226096.780", "-0.5", "+2.5", "1e300",
          " 2003-02-14 12:34:56.78 UTC ", "9999-12-31T23:59:59.995Z",
          "2003-02-14T12:34:56.78-0500"})
        all.emplace_back(text, text + std::strlen(text));
    return all;
}

// Flag byte, 16-bit rate, the bext fields, then comment NUL date.
Bytes metadataInput(bool bext, unsigned rate, const char* date, const char* time,
                    const char* description, const char* comment, const char* dateString) {
    SF_BROADCAST_INFO info{};
    // Date and time are fixed fields of 10 and 8 characters with no terminator, hence the caps;
    // shorter texts leave zeros behind them.
    std::memcpy(info.origination_date, date, std::min(std::strlen(date), size_t{10}));
    std::memcpy(info.origination_time, time, std::min(std::strlen(time), size_t{8}));
    // This copy is bounded by the text alone, so a description must fit the field's 256 bytes; the
    // longest one passed below has 50 characters.
    std::memcpy(info.description, description, std::strlen(description));
    // The reference counts samples since midnight, and 45296 s is 12:34:56. At 8000 Hz that gives
    // 362368000. Even at 65535 Hz the product stays below 2^32, so the high word can remain 0.
    info.time_reference_low = rate * 45296;
    // The rate goes low byte first, as the target reassembles it: 8000 is 0x1F40 and becomes 0x40,
    // 0x1F.
    Bytes b = {static_cast<unsigned char>(bext), static_cast<unsigned char>(rate),
               static_cast<unsigned char>(rate >> 8)};
    // The structure's bytes are written even when the flag says there is no chunk, since the
    // target takes them off the input either way. Left out, the comment and date would be
    // swallowed as chunk fields.
    const auto* fields = reinterpret_cast<const unsigned char*>(&info);
    b.insert(b.end(), fields, fields + offsetof(SF_BROADCAST_INFO, coding_history));
    b.insert(b.end(), comment, comment + std::strlen(comment));
    b.push_back(0);
    b.insert(b.end(), dateString, dateString + std::strlen(dateString));
    return b;
}

std::vector<Bytes> metadataInputs() {
    const char* text = "start 2003-02-14T12:34:56.78Z; position H0145N125W";
    return {metadataInput(true, 8000, "2003-02-14", "12:34:56", text, text, "2003-02-14T12:34Z"),
            metadataInput(true, 11025, "2003:02:14", "12-34-56", "", "", ""),
            metadataInput(false, 0, "", "", "", "position h0145s125e", "2003"),
            metadataInput(false, 44100, "", "", "", "field notes", "2003-02-14T12:34:56.78Z")};
}

// Date texts (a leading 0) in each shape, with the carries and sizes that matter; and fields
// (a leading 1): the shape, six big-endian 64-bit fields and their layouts.
std::vector<Bytes> dateInputs() {
    std::vector<Bytes> all;
    // Besides well-formed dates there are a day 000, an hour 25, loose blanks and signs, and
    // 4294967399, which is 2^32 + 103 and would pass for year 103 if cut to 32 bits.
    for (const char* text :
         {"103 045:12:34:56:78", "99Y045:12:34:56:78", "99 045:12:34:56:**", "99-045:12:34:56:78",
          "-1 045:12:34:56:00", "138 019:03:14:07:99", "103 000:00:00:00:00", "103 045:25:00:00:00",
          "4294967399 045:12:34:56:78", " +103\t045: 12:+34:056: 7", "99 045:12:34:56: **"}) {
        Bytes b = {0};
        b.insert(b.end(), text, text + std::strlen(text));
        all.push_back(b);
    }
    // Rows follow the order of the date texts: year, day, hour, minute, second, hundredths. The
    // fourth fills every field with nines; the fifth goes beyond, with 4294967341 = 2^32 + 45
    // looking like day 45 once cut to 32 bits.
    const long long fields[][6] = {{103, 45, 12, 34, 56, 78},
                                   {138, 19, 3, 14, 7, 99},
                                   {-1, -45, 25, -61, 99, 0},
                                   {999, 999, 99, 99, 99, 99},
                                   {1000, 4294967341LL, -100, 1LL << 40, 0, 5}};
    for (unsigned shape = 0; shape < 3; ++shape)
        for (const auto& f : fields) {
            // Each seed is 2 + 6 * 8 + 6 = 56 bytes. Values are made unsigned before the shift, so
            // negative ones go out in two's complement: -1 becomes eight 0xFF bytes.
            Bytes b = {1, static_cast<unsigned char>(shape)};
            for (long long v : f)
                for (int i = 7; i >= 0; --i)
                    b.push_back(
                        static_cast<unsigned char>(static_cast<unsigned long long>(v) >> (8 * i)));
            for (unsigned char style : {0x00, 0x05, 0x09, 0x13, 0x80, 0x01})
                b.push_back(style);
            all.push_back(b);
        }
    return all;
}

// A pattern, NUL, a name.
std::vector<Bytes> nameTimeInputs() {
    std::vector<Bytes> all;
    // The pairs deduce to plain char pointers, which lets texts of different lengths share one
    // list and is why strlen is needed below. Day 171 of 2021 is 20 June, and the +09:00 name
    // means 12:34:56 UTC. The last pattern ends in a bare percent sign and has an empty name.
    for (const auto& [pattern, name] :
         {std::pair{"%Y%m%d_%H%M%S", "20210620_123456.WAV"},
          std::pair{"*.%y%m%d%H%M%S", "5353.210620123456.wav"},
          std::pair{"dep7_%Y%m%dT%H%M%S%z", "dep7_20210620T213456+09:00.flac"},
          std::pair{"%Y%j_%H%M%S.%f*", "2021171_123456.250_x.wav"},
          std::pair{"**%Y*%m*%d*", "2021-06-20-20210620.wav"}, std::pair{"%q%", ""}}) {
        Bytes b(pattern, pattern + std::strlen(pattern));
        b.push_back(0);
        b.insert(b.end(), name, name + std::strlen(name));
        all.push_back(b);
    }
    return all;
}

// Short FLAC and Ogg Vorbis streams with a date and a comment, written by libsndfile into `dir`.
void writeStreams(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const int format : {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS}) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = format;
        const std::string path = (dir / ("seed-" + std::to_string(n++))).string();
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        // A libsndfile built without one of the codecs fails to open here; that seed is skipped
        // and the others are still written.
        if (!f) continue;
        // Both strings must be set before the first samples, because FLAC and Ogg Vorbis keep
        // their comments ahead of the audio.
        sf_set_string(f, SF_STR_DATE, "2003-02-14T12:34:56.78Z");
        sf_set_string(f, SF_STR_COMMENT, "start 2003-02-14T12:34:56.78Z; position H0145N125W");
        std::vector<short> samples(800, 1000);
        sf_writef_short(f, samples.data(), 800);
        sf_close(f);
    }
}

// A record's powers: a spectrum falling with frequency, times a noise of the record and bin.
haru::PieceRecords ltsaRecords(std::size_t first, std::size_t count, std::size_t bins,
                               uint64_t blockSize) {
    haru::PieceRecords r;
    for (std::size_t j = first; j < first + count; ++j) {
        r.startTimes.push_back(1045180800.0 + 5.0 * double(j * blockSize));
        r.efforts.push_back(5.0f);
        for (std::size_t k = 0; k < bins; ++k) {
            // The noise depends only on record and bin, so the same arguments give the same seed
            // on every run. It lies between 0 and 1.998, so the power is scaled by 0.5 to 2.498:
            // record 1, bin 0 gives 761 / 500 = 1.522 and a factor of 2.022.
            const auto noise = float((j * 2654435761u + k * 40503u) % 1000) / 500.0f;
            // Codes are stored record after record, so bin k of the i-th record sits at i * bins +
            // k, and the array holds count * bins codes as the target checks.
            r.codes.push_back(haru::powerCode(1e-7f / (1.0f + float(k)) * (0.5f + noise)));
        }
    }
    return r;
}

// A member's entry file as the store writes it: the header (with its digest), then the pieces of
// each level, recordsPerPiece to a piece, level by level.
Bytes ltsaEntry(int fft, uint64_t averages, const std::string& key) {
    const auto bins = std::size_t(fft / 2 + 1);
    const std::size_t perPiece = haru::recordsPerPiece(int(bins));
    constexpr int kLevels = haru::kLtsaLevels, kFactor = haru::kLtsaBlockFactor;
    haru::EntryHeader h;
    h.sampleRate = 2.0 * fft;
    h.fft = fft;
    h.levels = kLevels;
    h.averages = averages;
    h.key = key;
    haru::PieceCodec codec;
    std::vector<Bytes> pieces;
    uint64_t blockSize = 1;
    for (int level = 0; level < kLevels; ++level, blockSize *= kFactor) {
        // Rounds up, so a partly filled last block still counts: 9 averages in blocks of 4 make (9
        // + 3) / 4 = 3 blocks.
        const uint64_t blocks = (averages + blockSize - 1) / blockSize;
        for (uint64_t first = 0; first < blocks; first += perPiece) {
            const auto count = std::size_t(std::min<uint64_t>(perPiece, blocks - first));
            const auto packed =
                codec.compress(ltsaRecords(std::size_t(first), count, bins, blockSize));
            haru::PieceEntry piece;
            piece.level = level;
            piece.records = uint32_t(count);
            piece.bytes = uint32_t(packed.size());
            piece.from = 1045180800.0 + 5.0 * double(first * blockSize);
            // The end is clipped to the averages that exist. Three blocks of 4 would reach 12, but
            // with 9 averages the piece ends 45 s after the start, not 60.
            piece.to = 1045180800.0 + 5.0 * double(std::min(averages, (first + count) * blockSize));
            h.pieces.push_back(piece);
            pieces.emplace_back(packed.begin(), packed.end());
        }
    }
    // Offsets can be set only now that the table is complete. The first piece starts right behind
    // the header and each next one where the last ended: with a header of 200 bytes and pieces of
    // 50 and 30, at 200 and 250.
    uint64_t offset = h.bytes();
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        h.pieces[p].offset = offset;
        offset += pieces[p].size();
    }
    // Encoding has to follow the loop above, or the table would go out without its offsets. The
    // pieces are then appended in table order, which is what makes those offsets true.
    Bytes file = haru::encodeEntryHeader(h);
    for (const Bytes& piece : pieces)
        file.insert(file.end(), piece.begin(), piece.end());
    return file;
}

// A flag byte (even: a whole entry file; odd: a piece of `count` records of `bins` bins, each
// given less one in the next two bytes), then the bytes.
std::vector<Bytes> ltsaEntryInputs() {
    const std::string key = "haru ltsa entry\nltsa 1 average 5 resolution 1 channel 1\nmember 22 "
                            "/data/site07/DEPLOY.001\nidentity 1234:345600256:1045180800000000000:"
                            "1045180800000000000\nrun 1045180800 2000 0 172800000\n";
    std::vector<Bytes> all;
    // A single average still gives one block at every level, the smallest complete entry; the
    // other pairs vary the bins and the number of blocks.
    for (const auto& [fft, averages] :
         {std::pair{16, uint64_t(1)}, {16, uint64_t(100)}, {64, uint64_t(9)}, {32, uint64_t(64)}}) {
        Bytes b = {0};
        const Bytes file = ltsaEntry(fft, averages, key);
        b.insert(b.end(), file.begin(), file.end());
        all.push_back(b);
    }
    haru::PieceCodec codec;
    for (const auto& [count, bins] : {std::pair{1, 1}, {3, 9}, {8, 64}}) {
        // The target adds the one back after taking the bytes modulo 8 and 64, so 8 records of 64
        // bins, stored as 7 and 63, are the largest shape it can ask for.
        Bytes b = {1, static_cast<unsigned char>(count - 1), static_cast<unsigned char>(bins - 1)};
        const auto packed =
            codec.compress(ltsaRecords(0, std::size_t(count), std::size_t(bins), 1));
        b.insert(b.end(), packed.begin(), packed.end());
        all.push_back(b);
    }
    return all;
}

// Names come from the position in the list, so a seed inserted in the middle shifts the names of
// all that follow.
void writeAll(const std::filesystem::path& dir, const std::vector<Bytes>& seeds) {
    std::filesystem::create_directories(dir);
    for (size_t i = 0; i < seeds.size(); ++i)
        fixtures::writeFile((dir / ("seed-" + std::to_string(i))).string(), seeds[i]);
}

} // namespace

// Anything but exactly one argument exits with 2 before a directory is made.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    writeAll(dir / "recognition_fuzzer", recognitionTexts());
    writeAll(dir / "open_read_fuzzer", files());
    writeAll(dir / "write_fuzzer", writerInputs());
    writeAll(dir / "date_fuzzer", dateInputs());
    writeAll(dir / "sensitivity_table_fuzzer", sensitivityTables());
    writeAll(dir / "deployment_metadata_fuzzer", deploymentMetadata());

    writeAll(dir / "time_text_fuzzer", timeTexts());
    writeAll(dir / "metadata_fuzzer", metadataInputs());
    writeAll(dir / "name_time_fuzzer", nameTimeInputs());
    // Writes its files itself rather than through writeAll, since libsndfile produces them
    // directly at a path.
    writeStreams(dir / "vorbis_comments_fuzzer");
    writeAll(dir / "query_fuzzer", serveRequests());
    writeAll(dir / "ltsa_entry_fuzzer", ltsaEntryInputs());
    return 0;
}
