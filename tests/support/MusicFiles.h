#pragma once
// Music files the tests make themselves: tones as WAV, encoded to Ogg Vorbis
// and MP3 by the command-line encoders, and small four-channel tracker
// modules written from a table of notes; and the measures the tests take
// of what plays (pitch by zero crossings, level).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace musicfiles {

inline void put16(std::string& o, unsigned v) {
    o += static_cast<char>(v & 0xff);
    o += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& o, std::uint32_t v) {
    put16(o, v & 0xffff);
    put16(o, v >> 16);
}
inline void put16be(std::string& o, unsigned v) {
    o += static_cast<char>((v >> 8) & 0xff);
    o += static_cast<char>(v & 0xff);
}

struct Segment {
    double hz;
    double seconds;
};

// Mono 16-bit sine segments one after the other, phase kept across them.
inline std::string ToneWav(const std::vector<Segment>& segments, int rate = 44100, double amplitude = 12000) {
    std::string pcm;
    double phase = 0;
    for (const Segment& s : segments) {
        const int n = static_cast<int>(std::lround(s.seconds * rate));
        for (int i = 0; i < n; ++i) {
            put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)))));
            phase += 2 * M_PI * s.hz / rate;
        }
    }
    std::string o = "RIFF";
    put32(o, static_cast<std::uint32_t>(36 + pcm.size()));
    o += "WAVEfmt ";
    put32(o, 16);
    put16(o, 1);
    put16(o, 1);
    put32(o, static_cast<std::uint32_t>(rate));
    put32(o, static_cast<std::uint32_t>(rate * 2));
    put16(o, 2);
    put16(o, 16);
    o += "data";
    put32(o, static_cast<std::uint32_t>(pcm.size()));
    return o + pcm;
}

// The encoders come with scripts/deps.sh.
inline bool HaveTool(const char* tool) {
    std::string cmd = "command -v ";
    cmd += tool;
    cmd += " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// wav (a file) encoded beside it as name.mp3 / name.ogg; the path, or
// empty with a test failure.
inline std::string EncodeMp3(const std::string& wav, const std::string& out) {
    if (!HaveTool("lame")) {
        ADD_FAILURE() << "lame is missing: run scripts/deps.sh";
        return {};
    }
    const std::string cmd = "lame --quiet --noreplaygain -b 128 '" + wav + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << cmd << " failed";
        return {};
    }
    return out;
}

inline std::string EncodeOgg(const std::string& wav, const std::string& out) {
    if (!HaveTool("oggenc")) {
        ADD_FAILURE() << "oggenc is missing: run scripts/deps.sh";
        return {};
    }
    const std::string cmd = "oggenc --quiet -q 4 --serial 1 --discard-comments -o '" + out + "' '" + wav + "'";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << cmd << " failed";
        return {};
    }
    return out;
}

// ------------------------------------------------------------ modules

// Amiga periods: the sample rate a note plays its sample at is
// 3546895 / period (PAL), so one cycle of kCycle bytes sounds at that / kCycle.
inline constexpr int kCycle = 32;
inline constexpr double kPalClock = 3546895.0;
inline double NoteHz(int period) { return kPalClock / period / kCycle; }

// One row of a pattern in the first channel: a note (period, 0 for none)
// and an effect with its parameter.
struct Cell {
    int row;
    int period;
    int effect;
    int param;
};

// A "M.K." module of 4 channels with one looping sine sample of kCycle bytes
// and these patterns, played in this order.
inline std::string TrackerMod(const std::vector<std::vector<Cell>>& patterns, const std::vector<int>& order) {
    std::string o(20, '\0');
    o.replace(0, 9, "zelkortst");
    for (int i = 0; i < 31; ++i) {
        std::string name(22, '\0');
        o += name;
        if (i == 0) {
            put16be(o, kCycle / 2);  // length in words
            o += '\0';               // finetune
            o += static_cast<char>(64);
            put16be(o, 0);           // loop start
            put16be(o, kCycle / 2);  // loop length: the whole cycle
        } else {
            put16be(o, 0);
            o += '\0';
            o += '\0';
            put16be(o, 0);
            put16be(o, 1);
        }
    }
    o += static_cast<char>(order.size());
    o += static_cast<char>(127);
    std::string table(128, '\0');
    for (std::size_t i = 0; i < order.size(); ++i) table[i] = static_cast<char>(order[i]);
    o += table;
    o += "M.K.";
    for (const auto& pattern : patterns) {
        std::string cells(64 * 4 * 4, '\0');
        for (const Cell& c : pattern) {
            const std::size_t at = static_cast<std::size_t>(c.row) * 16;
            const int sample = c.period ? 1 : 0;
            cells[at] = static_cast<char>((sample & 0xf0) | ((c.period >> 8) & 0x0f));
            cells[at + 1] = static_cast<char>(c.period & 0xff);
            cells[at + 2] = static_cast<char>(((sample & 0x0f) << 4) | (c.effect & 0x0f));
            cells[at + 3] = static_cast<char>(c.param);
        }
        o += cells;
    }
    for (int i = 0; i < kCycle; ++i) o += static_cast<char>(std::lround(100 * std::sin(2 * M_PI * i / kCycle)));
    return o;
}

// Two patterns of 8 rows at speed 3 (0.48 s each at the default tempo):
// the first plays period 428, the second period 214, an octave higher.
inline constexpr int kLowPeriod = 428, kHighPeriod = 214;
inline constexpr double kPatternSeconds = 8 * 3 * 2.5 / 125;
inline std::string TwoPatternMod() {
    const std::vector<Cell> low = {{0, kLowPeriod, 0xF, 3}, {7, 0, 0xD, 0}};
    const std::vector<Cell> high = {{0, kHighPeriod, 0xF, 3}, {7, 0, 0xD, 0}};
    return TrackerMod({low, high}, {0, 1});
}

// ------------------------------------------------------------ measures

// Tone frequency of interleaved stereo frames, from the rising zero
// crossings of left + right.
inline double Pitch(const std::vector<std::int16_t>& stereo, int rate = 44100) {
    int crossings = 0, first = -1, last = -1;
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t i = 1; i < frames; ++i) {
        const int a = stereo[2 * i - 2] + stereo[2 * i - 1], b = stereo[2 * i] + stereo[2 * i + 1];
        if (a < 0 && b >= 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

// Root mean square of left + right over interleaved stereo frames.
inline double Level(const std::vector<std::int16_t>& stereo) {
    double e = 0;
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        const double s = (stereo[2 * i] + stereo[2 * i + 1]) / 2.0;
        e += s * s;
    }
    return frames ? std::sqrt(e / frames) : 0;
}

}  // namespace musicfiles
