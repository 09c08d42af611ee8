// A recording written through the format module whose type claims the name, into a temporary file
// beside it: finish() moves the complete file into place, and until then nothing is at the name.
#pragma once

#include "recordings/frame_arrays.h"
#include "recordings/output_file.h"
#include "recordings/sound_file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace haru {

class NewRecording {
  public:
    // Null with the reason in *error when no loaded type claims the name, the output cannot be
    // prepared (an existing file is replaced only when `overwrite`) or the type refuses the
    // start time, rate or channel count.
    static std::unique_ptr<NewRecording> create(const std::string& path, double startTime,
                                                double sampleRate, unsigned channels,
                                                bool overwrite, std::string* error);
    // Removes what was written unless finished.
    ~NewRecording() = default;
    NewRecording(const NewRecording&) = delete;
    NewRecording& operator=(const NewRecording&) = delete;

    unsigned channels() const { return channels_; }
    // Frames written so far, and the samples of them that were clipped.
    uint64_t frames() const { return frames_; }
    uint64_t clipped() const { return clipped_; }

    // Appends `frames` frames of every channel (see writeFrames).
    bool write(const void* data, uint64_t frames, SampleType type, std::string* error);
    // Completes the file and moves it to its name; after a failure nothing is there. Once only.
    bool finish(std::string* error);

  private:
    NewRecording(std::unique_ptr<OutputFile> output, SoundFilePtr file, unsigned channels);
    std::unique_ptr<OutputFile> output_; // declared first, so the file is closed before removal
    SoundFilePtr file_;                  // null once finished
    unsigned channels_;
    uint64_t frames_ = 0;
    uint64_t clipped_ = 0;
};

} // namespace haru
