// Vorbis comments through libFLAC's metadata interface and libvorbisfile, both reading the byte
// source through callbacks.
#include "recordings/vorbis_comments.h"

#include <FLAC/metadata.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sndfile.h>
#include <strings.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace haru {

namespace {

// A read position in a byte source, for the libraries' stdio-like callbacks.
struct Stream {
    ByteSource* source = nullptr;
    // Needed only for seeks from the end.
    uint64_t size = 0;
    uint64_t position = 0;
    bool failed = false;
};

// Follows fread: the result counts whole items, not bytes. readAt may deliver less than asked, so
// it is called until the request is filled, or until it returns 0 or a negative number.
size_t streamRead(void* buffer, size_t size, size_t count, void* handle) {
    auto* s = static_cast<Stream*>(handle);
    // Keeps the division at the end from dividing by zero.
    if (size == 0) return 0;
    size_t done = 0;
    const size_t want = size * count;
    while (done < want) {
        std::string error;
        const int64_t n =
            s->source->readAt(s->position, static_cast<char*>(buffer) + done, want - done, &error);
        if (n < 0) s->failed = true;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        s->position += static_cast<uint64_t>(n);
    }
    // A partial last item is not counted, though the position has moved past it: 38 bytes read as
    // items of 4 give 9.
    return done / size;
}

// Returns 0 or -1 as fseek does. A target before the start is refused and leaves the position
// alone; one past the end is accepted.
int streamSeek(void* handle, int64_t offset, int whence) {
    auto* s = static_cast<Stream*>(handle);
    const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(s->position)
                         : whence == SEEK_END ? static_cast<int64_t>(s->size)
                                              : 0;
    if (base + offset < 0) return -1;
    s->position = static_cast<uint64_t>(base + offset);
    return 0;
}

int64_t streamTell(void* handle) {
    return static_cast<int64_t>(static_cast<Stream*>(handle)->position);
}

// NAME=value; comments without '=' are passed over.
void addComment(VorbisComments* comments, const char* entry, size_t length) {
    const std::string text(entry, length);
    // Only the first '=' splits, so a value may contain more of them: "COMMENT=a=b" gives "a=b".
    const size_t equals = text.find('=');
    if (equals != std::string::npos)
        comments->emplace_back(text.substr(0, equals), text.substr(equals + 1));
}

// Loads the metadata blocks into a chain, then walks them and copies the comments out as strings,
// so nothing returned points into the chain. Any failure on the way yields an empty list.
VorbisComments flacComments(Stream& stream, bool ogg) {
    VorbisComments comments;
    const std::unique_ptr<FLAC__Metadata_Chain, void (*)(FLAC__Metadata_Chain*)> chain(
        FLAC__metadata_chain_new(), FLAC__metadata_chain_delete);
    if (!chain) return comments;
    FLAC__IOCallbacks callbacks{};
    callbacks.read = streamRead;
    callbacks.seek = streamSeek;
    callbacks.tell = streamTell;
    const bool read =
        ogg ? FLAC__metadata_chain_read_ogg_with_callbacks(chain.get(), &stream, callbacks)
            : FLAC__metadata_chain_read_with_callbacks(chain.get(), &stream, callbacks);
    if (!read) return comments;
    // Declared after the chain and so destroyed before it, since the iterator refers to the chain.
    const std::unique_ptr<FLAC__Metadata_Iterator, void (*)(FLAC__Metadata_Iterator*)> it(
        FLAC__metadata_iterator_new(), FLAC__metadata_iterator_delete);
    if (!it) return comments;
    // Puts the iterator on the first block, which is why the loop handles a block before it
    // advances.
    FLAC__metadata_iterator_init(it.get(), chain.get());
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
        // In a do-while loop, continue jumps to the condition, so the iterator still moves on to
        // the next block.
        if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) continue;
        const FLAC__StreamMetadata_VorbisComment& vc = block->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
            addComment(&comments, reinterpret_cast<const char*>(vc.comments[i].entry),
                       vc.comments[i].length);
    } while (FLAC__metadata_iterator_next(it.get()));
    return comments;
}

// The callbacks give no close function, so ov_clear frees only the decoder's own state and leaves
// the byte source to the caller.
VorbisComments oggVorbisComments(Stream& stream) {
    VorbisComments comments;
    const ov_callbacks callbacks = {
        streamRead,
        [](void* handle, ogg_int64_t offset, int whence) {
            return streamSeek(handle, offset, whence);
        },
        nullptr,
        [](void* handle) { return static_cast<long>(streamTell(handle)); },
    };
    OggVorbis_File file;
    // A null pointer and 0 say that no bytes were read ahead of the call. ov_clear is due only
    // after a successful open.
    if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0) return comments;
    // -1 asks for the comments of the current logical bitstream.
    if (const vorbis_comment* vc = ov_comment(&file, -1))
        for (int i = 0; i < vc->comments; ++i)
            addComment(&comments, vc->user_comments[i],
                       static_cast<size_t>(vc->comment_lengths[i]));
    ov_clear(&file);
    return comments;
}

} // namespace

VorbisComments readVorbisComments(ByteSource& source, int format) {
    const int major = format & SF_FORMAT_TYPEMASK, subtype = format & SF_FORMAT_SUBMASK;
    const bool flac = major == SF_FORMAT_FLAC;
    // libsndfile reports FLAC inside Ogg with a PCM subtype, so it is recognised by being neither
    // Vorbis nor Opus.
    const bool oggFlac =
        major == SF_FORMAT_OGG && subtype != SF_FORMAT_VORBIS && subtype != SF_FORMAT_OPUS;
    const bool vorbis = major == SF_FORMAT_OGG && subtype == SF_FORMAT_VORBIS;
    if (!flac && !oggFlac && !vorbis) return {};
    std::string error;
    const std::optional<uint64_t> size = source.size(&error);
    if (!size) return {};
    Stream stream{&source, *size};
    return vorbis ? oggVorbisComments(stream) : flacComments(stream, oggFlac);
}

// The pointer refers into `comments` and holds only while that list lives unchanged. Where a name
// is repeated, the earliest entry wins.
const std::string* commentValue(const VorbisComments& comments, const char* name) {
    for (const auto& [key, value] : comments)
        if (strcasecmp(key.c_str(), name) == 0) return &value;
    return nullptr;
}

} // namespace haru
