/*
 * Turns MP3 files and tracker modules held in memory into interleaved signed 16-bit frames.
 * Mp3Stream holds the file bytes and feeds them to mpg123 through read and seek callbacks that
 * move a byte cursor, so decoding never touches disk. DecodeMp3 checks one such stream's length
 * and then drains it into a PcmData. ModuleStream wraps a libopenmpt module rendered as stereo at
 * kMixRate, with seeking by seconds or by order and row. Each Read returns the whole frames it
 * produced, so a short count marks the end or a stop in decoding.
 */
#include "platform/audio/MusicFile.h"

#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// Stores the reason only when the caller asked for one and returns false, so a failing step can be
// written as one return statement.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Caps one fully decoded sound at 1 GiB of PCM bytes.
constexpr std::uint64_t kMaxPcmBytes = 1u << 30;
// One MPEG audio frame of 1152 frames needs at least a 4-byte header and a
// little data, so a file can not hold more than this many frames per byte.
constexpr std::uint64_t kMaxMp3FramesPerByte = 1152 / 4;

}  // namespace

// ---------------------------------------------------------------- MP3

struct Mp3Callbacks {
    // Copies up to count bytes from the cursor and advances it; 0 at the end tells mpg123 the file
    // is over. With 100 bytes and the cursor at 90, asking for 64 gives 10.
    static mpg123_ssize_t read(void* handle, void* buf, size_t count) {
        auto* s = static_cast<Mp3Stream*>(handle);
        const std::size_t n = std::min(count, s->bytes_.size() - s->at_);
        if (n == 0) return 0;
        std::memcpy(buf, s->bytes_.data() + s->at_, n);
        s->at_ += n;
        return static_cast<mpg123_ssize_t>(n);
    }
    // Resolves whence against the start, the cursor or the end, and rejects any target outside
    // 0..size. Checking offset against ±size first keeps base + offset between -size and 2·size.
    // With size 100, SEEK_END and -20, the cursor lands at 80.
    static off_t seek(void* handle, off_t offset, int whence) {
        auto* s = static_cast<Mp3Stream*>(handle);
        const auto size = static_cast<off_t>(s->bytes_.size());
        const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(s->at_) : size;
        if (offset > size || offset < -size) return -1;
        const off_t to = base + offset;
        if (to < 0 || to > size) return -1;
        s->at_ = static_cast<std::size_t>(to);
        return to;
    }
};

// Accepts a leading ID3 tag, or an MPEG frame sync: 0xFF followed by a byte with its top three
// bits set.
bool LooksLikeMp3(const std::vector<std::uint8_t>& b) {
    if (b.size() >= 3 && std::memcmp(b.data(), "ID3", 3) == 0) return true;
    return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

// The bytes are moved in before Start, because the reader callbacks read them through this object;
// a failed start destroys the stream and returns null.
std::unique_ptr<Mp3Stream> Mp3Stream::OpenMemory(std::vector<std::uint8_t> bytes, std::string* error) {
    std::unique_ptr<Mp3Stream> s(new Mp3Stream());
    s->bytes_ = std::move(bytes);
    if (!s->Start(error)) return nullptr;
    return s;
}

bool Mp3Stream::Start(std::string* error) {
    // Before 1.27 the library wanted this once per process; later it does nothing.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    mh_ = mpg123_new(nullptr, &err);
    if (!mh_) return fail(error, std::string("MP3 decoder: ") + mpg123_plain_strerror(err));
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Past a damaged stretch of any length, decoding goes on at the next frame.
    mpg123_param(mh_, MPG123_RESYNC_LIMIT, -1, 0.0);
    // Only 16-bit output, at the file's own rate and channels.
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    std::size_t n = 0;
    mpg123_rates(&rates, &n);
    // Allows signed 16-bit mono and stereo at every rate the library lists, so the file's own rate
    // and channel count are accepted as they are.
    for (std::size_t i = 0; i < n; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The handle is this object, which the callbacks cast back to Mp3Stream, so the stream must
    // stay at one address while it is open.
    if (mpg123_replace_reader_handle(mh_, &Mp3Callbacks::read, &Mp3Callbacks::seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh_, this) != MPG123_OK)
        return fail(error, std::string("MP3 decoder: ") + mpg123_strerror(mh_));
    long rate = 0;
    int channels = 0, encoding = 0;
    // Reading the format decodes up to the first frame, so a file with no usable frame fails here.
    if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK)
        return fail(error, std::string("not an MP3 file (") + mpg123_strerror(mh_) + ")");
    if ((channels != 1 && channels != 2) || rate <= 0 || rate > 1000000 || encoding != MPG123_ENC_SIGNED_16)
        return fail(error, "unsupported MP3 channels or rate");
    channels_ = channels;
    rate_ = static_cast<int>(rate);
    return true;
}

Mp3Stream::~Mp3Stream() {
    if (mh_) {
        mpg123_close(mh_);
        mpg123_delete(mh_);
    }
}

// Loops because one mpg123_read may return fewer bytes than asked. The result counts whole frames
// only: for stereo, 1000 frames ask for 4000 bytes, and 4002 bytes read would still give 1000.
std::size_t Mp3Stream::Read(std::int16_t* out, std::size_t frames) {
    const std::size_t frame_bytes = static_cast<std::size_t>(channels_) * 2;
    const std::size_t want = frames * frame_bytes;
    std::size_t got = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out);
    while (got < want) {
        std::size_t done = 0;
        const int r = mpg123_read(mh_, dst + got, want - got, &done);
        got += done;
        if (r == MPG123_NEW_FORMAT) {
            // Another rate or channel count mid-file would scramble the frames: stop.
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(mh_, &rate, &channels, &encoding);
            if (channels != channels_ || rate != rate_) break;
            continue;
        }
        // End of stream, errors and a call that produced no bytes all end the loop, so it cannot
        // spin forever.
        if (r != MPG123_OK || done == 0) break;
    }
    return got / frame_bytes;
}

bool Mp3Stream::Rewind() { return mpg123_seek(mh_, 0, SEEK_SET) == 0; }

// Refuses a frame past a known length; an unknown length (-1) skips that check. It succeeds only
// when the decoder lands on exactly the frame asked for.
bool Mp3Stream::Seek(std::uint64_t frame) {
    const std::int64_t total = total_frames();
    if (total >= 0 && frame > static_cast<std::uint64_t>(total)) return false;
    return mpg123_seek(mh_, static_cast<off_t>(frame), SEEK_SET) == static_cast<off_t>(frame);
}

std::int64_t Mp3Stream::total_frames() {
    // Cached after the first call: kUnknown means not yet scanned, and -1 means scanning failed.
    if (total_ != kUnknown) return total_;
    const off_t here = mpg123_tell(mh_);
    // The whole file is in memory: scanning it once gives the exact length.
    total_ = -1;
    if (mpg123_scan(mh_) == MPG123_OK) {
        const off_t n = mpg123_length(mh_);
        if (n >= 0) total_ = static_cast<std::int64_t>(n);
    }
    // Returns the decoder to where it was before the scan, so a stream already playing carries on
    // unchanged.
    if (here >= 0) mpg123_seek(mh_, here, SEEK_SET);
    return total_;
}

bool DecodeMp3(std::unique_ptr<Mp3Stream> s, PcmData& out, std::string* error) {
    const std::int64_t frames = s->total_frames();
    if (frames <= 0) return fail(error, "MP3 file holds no audio");
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * s->channels() * 2;
    // Checks before allocating: 288 frames per file byte at most, so a 1000-byte file claiming
    // 300000 frames is refused. Also rejects anything over 1 GiB, e.g. stereo frames above
    // 268435456.
    if (static_cast<std::uint64_t>(frames) > s->file_size() * kMaxMp3FramesPerByte || bytes > kMaxPcmBytes)
        return fail(error, "MP3 length of " + std::to_string(frames) + " frames is too large for the file");
    out.format = SoundFormat{s->channels(), s->rate(), 16};
    out.bytes.assign(bytes, 0);
    const std::size_t got = s->Read(reinterpret_cast<std::int16_t*>(out.bytes.data()), static_cast<std::size_t>(frames));
    if (got == 0) return fail(error, "MP3 file decodes to nothing");
    // A damaged frame near the end shortens the sound rather than rejecting it.
    out.bytes.resize(got * static_cast<std::size_t>(s->channels()) * 2);
    return true;
}

// ---------------------------------------------------------------- modules

std::unique_ptr<ModuleStream> ModuleStream::OpenMemory(const std::vector<std::uint8_t>& bytes, std::string* error) {
    int err = 0;
    const char* message = nullptr;
    // Logging is silenced and the error text is kept for the message; the returned string is freed
    // on both the failure and the success path.
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), &openmpt_log_func_silent,
                                                             nullptr, &openmpt_error_func_store, nullptr, &err,
                                                             &message, nullptr);
    if (!mod) {
        std::string why = "not a tracker module";
        if (message && *message) why += std::string(" (") + message + ")";
        if (message) openmpt_free_string(message);
        fail(error, why);
        return nullptr;
    }
    if (message) openmpt_free_string(message);
    std::unique_ptr<ModuleStream> s(new ModuleStream());
    s->mod_ = mod;
    // A place taken in the middle of a note sounds that note from there.
    openmpt_module_ctl_set_boolean(mod, "seek.sync_samples", 1);
    // A newly opened module plays once and stops instead of repeating.
    s->SetLooping(false);
    return s;
}

ModuleStream::~ModuleStream() {
    if (mod_) openmpt_module_destroy(mod_);
}

std::size_t ModuleStream::Read(std::int16_t* out, std::size_t frames) {
    return openmpt_module_read_interleaved_stereo(mod_, kMixRate, frames, out);
}

bool ModuleStream::Rewind() {
    openmpt_module_set_position_order_row(mod_, 0, 0);
    return true;
}

bool ModuleStream::Seek(std::uint64_t frame) {
    // Frames become seconds at kMixRate, and a place past the module's duration is refused.
    const double seconds = static_cast<double>(frame) / kMixRate;
    if (seconds > duration_seconds()) return false;
    openmpt_module_set_position_seconds(mod_, seconds);
    return true;
}

// A repeat count of -1 repeats forever, and 0 plays the module once.
void ModuleStream::SetLooping(bool loop) { openmpt_module_set_repeat_count(mod_, loop ? -1 : 0); }

bool ModuleStream::SetOrder(int order, int row) {
    // Counts as a success only if the module's current order afterwards is the order that was
    // asked for.
    if (order < 0 || order >= order_count() || row < 0) return false;
    openmpt_module_set_position_order_row(mod_, order, row);
    return openmpt_module_get_current_order(mod_) == order;
}

int ModuleStream::order_count() const { return openmpt_module_get_num_orders(mod_); }

int ModuleStream::current_order() const { return openmpt_module_get_current_order(mod_); }

double ModuleStream::duration_seconds() const { return openmpt_module_get_duration_seconds(mod_); }

void ModuleStream::SetAmplify(int amplify) {
    amplify = std::clamp(amplify, 0, 100);
    // Millibels; nothing is quieter than -100 dB.
    const int gain = amplify == 0 ? -10000 : static_cast<int>(std::lround(2000.0 * std::log10(amplify / 50.0)));
    openmpt_module_set_render_param(mod_, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, gain);
}

}  // namespace plat
