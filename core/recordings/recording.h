// A recording open for reading, whatever its format: through the loaded modules first (HaruII and
// whatever else is registered), then through libsndfile (WAV, FLAC, Ogg, AIFF, CAF, ...). Every
// command and the Python binding open recordings here.
//
// Samples come in the caller's type. Channel blocks of floats (read) hold the values on the scale
// of 16-bit samples: 8- and 16-bit integer samples as the re-centred whole numbers -32768 ...
// 32767 (8-bit ones times 256), and any other sample format (24- and 32-bit integers, floating
// point, lossy encodings) as libsndfile's floating-point value times 32768, so that full scale is
// the same for every format. Arrays of frames (readFrames) hold what libsndfile gives for the
// type asked for, as python-soundfile reads it: see frame_arrays.h.
#pragma once

#include "recordings/byte_source.h"
#include "recordings/frame_arrays.h"
#include "recordings/recording_info.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SOUNDFILE;

namespace haru {

class Recording {
  public:
    virtual ~Recording() = default;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // What the recording's header and metadata say.
    const RecordingInfo& info() const { return info_; }
    double sampleRate() const { return info_.sampleRate; }
    unsigned channels() const { return info_.channels; }
    uint64_t frames() const { return info_.frames; }
    // The name it was opened by.
    const std::string& name() const { return name_; }
    // Whether every value read is a whole number on the 16-bit scale (8- and 16-bit integer
    // samples), so that 16-bit outputs hold them exactly.
    virtual bool wholeSamples() const = 0;

    // Chooses the channels that reads deliver (zero-based, any order; delivered in channel
    // order). Empty selects every channel, which is also the state after opening. False with the
    // reason in *error for a channel the recording lacks.
    bool selectChannels(const std::vector<unsigned>& wanted, std::string* error);
    // The channels selected, ascending.
    const std::vector<unsigned>& selected() const { return selected_; }
    unsigned selectedCount() const { return static_cast<unsigned>(selected_.size()); }

    // Moves to a frame, 0 to frames(); false with the reason in *error.
    virtual bool seek(uint64_t frame, std::string* error) = 0;
    // The frame the next read delivers.
    uint64_t tell() const { return position_; }
    // Frames from the current position to the end.
    uint64_t framesLeft() const { return position_ < frames() ? frames() - position_ : 0; }

    // Reads `frames` frames (no more than framesLeft()) of the selected channels into channel
    // blocks `stride` floats apart, the j-th selected channel from element j * stride.
    virtual bool read(unsigned long frames, float* blocks, unsigned long stride,
                      std::string* error) = 0;
    // Reads `frames` frames (no more than framesLeft()) into `out`: frames * columns.size()
    // values of `type`, frame after frame, column k holding the columns[k]-th selected channel.
    virtual bool readFrames(uint64_t frames, const std::vector<unsigned>& columns, SampleType type,
                            void* out, std::string* error) = 0;

    // The descriptor of the recording's file, for its identity; -1 when it has none.
    virtual int descriptor() const = 0;
    // Another opening of the same file, with the same header and nothing selected yet, for
    // reading a stretch of it on another thread; null when none can be had.
    virtual std::unique_ptr<Recording> reopen() const = 0;
    // The host's record when a module reads the recording, else null.
    virtual SOUNDFILE* soundFile() { return nullptr; }

  protected:
    Recording(RecordingInfo info, std::string name);
    // Called by selectChannels once the channels are checked.
    virtual void applySelection() = 0;

    RecordingInfo info_;
    std::string name_;
    std::vector<unsigned> selected_;
    uint64_t position_ = 0;
};

using RecordingPtr = std::unique_ptr<Recording>;

// Opens the file for reading. Null with the reason in *error when it cannot be read: the
// modules' reason, unless libsndfile recognised the format and found it damaged. *systemError,
// when given, is the system's error number when the file itself could not be opened (missing, a
// directory, not readable) and 0 when its contents were refused.
RecordingPtr openRecording(const std::string& path, std::string* error, int* systemError = nullptr);
// The same for bytes from any source (the recording keeps the source).
RecordingPtr openRecording(std::shared_ptr<ByteSource> source, std::string* error);

// The columns that readFrames takes for channels (zero-based, in any order, repeats allowed;
// empty for all) once they are selected: column k is the one channels[k] names among the
// selected channels. Selects them; false with the reason in *error when the recording lacks one.
bool selectColumns(Recording& recording, const std::vector<unsigned>& channels,
                   std::vector<unsigned>* columns, std::string* error);

} // namespace haru
