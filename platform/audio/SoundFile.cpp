/*
 * Loads sound into PCM from bytes held whole in memory. ReadWholeFile brings a file in under a 1
 * GiB cap, ParseWav walks RIFF chunks into a PcmData, and OggStream hands its own copy of the
 * bytes to Tremor through OggCallbacks, which move the stream's cursor at_. Open returns null
 * unless Start succeeds, so Read, Rewind and total_frames only run on an opened decoder. DecodeOgg
 * checks a claimed length against the file size before allocating, then reads it in one call; when
 * opening or decoding fails, OggEndsEarly tells a truncated file from one that is not Ogg.
 */
#include "platform/audio/SoundFile.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstring>

#include "orvek/File.h"

namespace plat {

namespace {

// The top byte is widened to 32 bits before its shift, since a byte promoted to int and shifted by
// 24 could overflow a signed int.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Always false, so a caller can write return fail(...); with a null error the reason is dropped.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A decoded Vorbis stream can not hold more frames per byte of file than
// one largest block per packet allows; more is a lie in the last page.
constexpr std::uint64_t kMaxFramesPerByte = 4096;
// A 1 GiB cap on both the bytes read from a file and the PCM a decoded Ogg may take.
constexpr std::uint64_t kMaxPcmBytes = 1u << 30;

// Whether an Ogg file was cut short: its pages, read from its start, run
// past its end, or the last whole one does not end its stream. Bytes that
// are not Ogg pages from the start are no Ogg file at all.
bool OggEndsEarly(const std::vector<std::uint8_t>& bytes) {
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    std::uint8_t flags = 0;
    while (at < size) {
        // Fewer than 27 bytes cannot hold a page header; the rest counts as cut short only if it
        // starts as a page would, so 3 bytes "Ogg" compare equal over their length.
        if (size - at < 27) return std::memcmp(bytes.data() + at, "OggS", std::min<std::size_t>(size - at, 4)) == 0;
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) return false;
        // Byte 26 is the segment count; the segment table follows, and its lacing values sum to
        // the body's size.
        const std::size_t segments = bytes[at + 26];
        if (size - at - 27 < segments) return true;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
        if (size - at - 27 - segments < body) return true;
        // Byte 5 holds the header-type flags; 0x04 marks end of stream, and only the last whole
        // page's flags are tested.
        flags = bytes[at + 5];
        at += 27 + segments + body;
    }
    // The last page ends its stream.
    return at > 0 && !(flags & 0x04);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    orvek::File f;
    if (!f.open(path, orvek::open_mode::in | orvek::open_mode::binary)) return false;
    const std::uint64_t size = f.size();
    // A larger file is refused before anything is allocated.
    if (size > kMaxPcmBytes) return false;
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = f.read(out.data() + got, size - got);
        // A read that yields nothing before size bytes are in fails; out stays resized but only
        // partly filled.
        if (n == 0) return false;
        got += n;
    }
    return true;
}

bool ParseWav(const std::uint8_t* data, std::size_t size, PcmData& out, const DepCheck& dep, std::string* error) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF WAVE file");
    // These defaults, mono 22050 Hz 16-bit, stand when a "data" chunk comes before any "fmt "
    // chunk.
    out.format = SoundFormat{1, 22050, 16};
    std::size_t at = 12;
    for (;;) {
        if (size - at < 8) return fail(error, "no \"data\" chunk");
        const std::uint8_t* id = data + at;
        const std::uint32_t chunk = le32(data + at + 4);
        const std::size_t body = at + 8;
        const std::size_t left = size - body;
        if (std::memcmp(id, "data", 4) == 0) {
            if (chunk > left)
                return fail(error, "the file ends early: its \"data\" chunk of " + std::to_string(chunk) +
                                       " bytes has " + std::to_string(left));
            // The format is judged only when "data" is found, so a "fmt " chunk after it is never
            // read.
            if (!out.format.valid()) return fail(error, "unsupported sample format");
            out.bytes.assign(data + body, data + body + chunk);
            return true;
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (left < 16) return fail(error, "\"fmt \" chunk is truncated");
            if (le16(data + body) != 1) return fail(error, "not PCM");
            out.format.channels = le16(data + body + 2);
            // The rate is clamped to the int maximum so a huge value cannot turn negative when
            // cast.
            out.format.rate = static_cast<int>(std::min<std::uint32_t>(le32(data + body + 4), 0x7fffffff));
            out.format.bits = le16(data + body + 14);
        } else if (std::memcmp(id, "dep ", 4) == 0) {
            if (left < 2) return fail(error, "\"dep \" chunk is truncated");
            // The name's length is capped at 255; after the name comes a 64-bit time stored as two
            // little-endian 32-bit halves, low half first.
            const std::size_t n = std::min<std::size_t>(le16(data + body), 255);
            // Measured against the bytes left in the file, not against chunk; the chunk's own size
            // is checked after this branch.
            if (left < 2 + n + 8) return fail(error, "\"dep \" chunk is truncated");
            const std::string source(reinterpret_cast<const char*>(data + body + 2), n);
            const std::uint64_t time = le32(data + body + 2 + n) |
                                       (static_cast<std::uint64_t>(le32(data + body + 6 + n)) << 32);
            if (dep && !dep(source, time)) return fail(error, "stale copy of \"" + source + "\"");
        }
        // Odd sizes are not padded; a chunk past the end ends the search.
        if (chunk > left) return fail(error, "no \"data\" chunk (the file ends early)");
        at = body + chunk;
    }
}

bool ReadWav(const std::string& path, PcmData& out, const DepCheck& dep, std::string* error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return fail(error, "cannot read");
    return ParseWav(bytes.data(), bytes.size(), out, dep, error);
}

// ---------------------------------------------------------------- Ogg

struct OggStream::Impl {
    OggVorbis_File vf{};
    bool open = false;
};

struct OggCallbacks {
    static size_t read(void* ptr, size_t size, size_t nmemb, void* src) {
        auto* s = static_cast<OggStream*>(src);
        if (size == 0) return 0;
        // Only whole items are copied: with size 4 and 10 bytes left, 2 items (8 bytes) are given.
        const std::size_t n = std::min(nmemb, (s->bytes_.size() - s->at_) / size);
        if (n == 0) return 0;
        std::memcpy(ptr, s->bytes_.data() + s->at_, n * size);
        s->at_ += n * size;
        return n;
    }
    static int seek(void* src, ogg_int64_t offset, int whence) {
        auto* s = static_cast<OggStream*>(src);
        ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s->at_)
                                                                       : static_cast<ogg_int64_t>(s->bytes_.size());
        // Offsets past the buffer's size either way are refused first, so base + offset cannot
        // overflow.
        if (offset > static_cast<ogg_int64_t>(s->bytes_.size()) || offset < -static_cast<ogg_int64_t>(s->bytes_.size()))
            return -1;
        const ogg_int64_t to = base + offset;
        if (to < 0 || to > static_cast<ogg_int64_t>(s->bytes_.size())) return -1;
        s->at_ = static_cast<std::size_t>(to);
        return 0;
    }
    static long tell(void* src) { return static_cast<long>(static_cast<OggStream*>(src)->at_); }
};

std::unique_ptr<OggStream> OggStream::Open(const std::string& path, std::string* error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        fail(error, "cannot read");
        return nullptr;
    }
    return OpenMemory(std::move(bytes), error);
}

std::unique_ptr<OggStream> OggStream::OpenMemory(std::vector<std::uint8_t> bytes, std::string* error) {
    std::unique_ptr<OggStream> s(new OggStream());
    s->bytes_ = std::move(bytes);
    if (!s->Start(error)) return nullptr;
    return s;
}

bool OggStream::Start(std::string* error) {
    // Start runs again from Rewind, so a decoder already open is cleared before a fresh Impl
    // replaces it.
    if (impl_ && impl_->open) ov_clear(&impl_->vf);
    impl_ = std::make_unique<Impl>();
    at_ = 0;
    // No close callback: the bytes belong to the stream and go with it.
    const ov_callbacks cb{&OggCallbacks::read, &OggCallbacks::seek, nullptr, &OggCallbacks::tell};
    if (ov_open_callbacks(this, &impl_->vf, nullptr, 0, cb) != 0)
        return fail(error, OggEndsEarly(bytes_) ? "the file ends early" : "not an Ogg Vorbis file");
    // Marked open before the channel check, so the destructor still clears a rejected stream when
    // OpenMemory drops it.
    impl_->open = true;
    const vorbis_info* info = ov_info(&impl_->vf, -1);
    // With -1, ov_info gives the current link; only 1 or 2 channels and rates from 1 to 1000000
    // pass.
    if (!info || (info->channels != 1 && info->channels != 2) || info->rate <= 0 || info->rate > 1000000)
        return fail(error, "unsupported channels or rate");
    channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    return true;
}

OggStream::~OggStream() {
    if (impl_ && impl_->open) ov_clear(&impl_->vf);
}

std::int64_t OggStream::total_frames() { return ov_pcm_total(&impl_->vf, -1); }

std::size_t OggStream::Read(std::int16_t* out, std::size_t frames) {
    // Samples are 16-bit, so a stereo frame is 4 bytes and 1024 frames ask for 4096 bytes.
    const std::size_t frame_bytes = static_cast<std::size_t>(channels_) * 2;
    std::size_t want = frames * frame_bytes, got = 0;
    char* dst = reinterpret_cast<char*>(out);
    int holes = 0;
    while (got < want) {
        int bitstream = 0;
        // Each request is capped at 1 MiB so it fits the int that ov_read takes.
        const long n = ov_read(&impl_->vf, dst + got, static_cast<int>(std::min<std::size_t>(want - got, 1 << 20)),
                               &bitstream);
        // Up to 63 holes are skipped; the 64th ends the read as an error would.
        if (n == OV_HOLE && ++holes < 64) continue;  // a gap in the data, decoding goes on
        if (n <= 0) break;
        // A new link with other channels would scramble the frames: stop.
        const vorbis_info* info = ov_info(&impl_->vf, -1);
        if (!info || info->channels != channels_) break;
        got += static_cast<std::size_t>(n);
    }
    // A partial frame left at the end is dropped by the division.
    return got / frame_bytes;
}

bool OggStream::Rewind() {
    if (ov_pcm_seek(&impl_->vf, 0) == 0) return true;
    // Streams that can not seek start again from their bytes.
    return Start(nullptr);
}

bool OggStream::ends_early() const { return OggEndsEarly(bytes_); }

bool DecodeOgg(std::unique_ptr<OggStream> s, PcmData& out, std::string* error) {
    const std::int64_t frames = s->total_frames();
    // Zero or negative means no usable length; ends_early picks which message is given.
    if (frames <= 0) return fail(error, s->ends_early() ? "the file ends early" : "no length");
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * s->channels() * 2;
    // A 10,000-byte file may claim at most 40,960,000 frames; a stereo claim of 1,000,000 frames
    // needs 4,000,000 bytes, well within the 1 GiB cap.
    if (static_cast<std::uint64_t>(frames) > s->file_size() * kMaxFramesPerByte || bytes > kMaxPcmBytes)
        return fail(error, "claimed length of " + std::to_string(frames) + " frames is too large for the file");
    out.format = SoundFormat{s->channels(), s->rate(), 16};
    // Zero-filled, then read in a single call; anything short of the claimed count fails the whole
    // decode.
    out.bytes.assign(bytes, 0);
    const std::size_t got = s->Read(reinterpret_cast<std::int16_t*>(out.bytes.data()), static_cast<std::size_t>(frames));
    if (got != static_cast<std::size_t>(frames))
        return fail(error, s->ends_early() ? "the file ends early" : "decoded fewer frames than the file claims");
    return true;
}

bool ReadOgg(const std::string& path, PcmData& out, std::string* error) {
    auto s = OggStream::Open(path, error);
    if (!s) return false;
    return DecodeOgg(std::move(s), out, error);
}

}  // namespace plat
