/*
 * Holds the byte-level helpers that the profile and results stores share when they read a save
 * file past damage. read_save_file loads at most a bounded prefix of a file. header_as_written,
 * checksum and flipped_bit judge and repair raw bytes. read_key and key_readings read a table key
 * under growing doubt, and mend_keys maps keys that one flipped bit changed back to known keys.
 * DamageReport gathers what was found into a bounded set of log lines, and keep_aside moves an
 * unreadable file out of the way before it is overwritten.
 */
#include "core/SaveFiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <streambuf>
#include <string>

#include <sys/stat.h>
#include <zlib.h>

#include "core/MessageText.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/io/SafeWrite.h"

namespace orvek::trelm::core {

// sgetc peeks without consuming, so asking does not move the stream; a stream with no buffer
// counts as at its end.
bool at_end(orvek::io::IStream& in) {
    std::streambuf* buffer = in.rdbuf();
    return !buffer || std::streambuf::traits_type::eq_int_type(buffer->sgetc(), std::streambuf::traits_type::eof());
}

namespace {

// Up to here CRC-32 tells every change of up to three bits from none, so a
// checksum that one flipped bit explains is not the work of two others.
constexpr std::size_t longest_mendable_bits = 91607;

}  // namespace

bool header_as_written(std::string_view bytes) {
    using orvek::io::Stream;
    // Only the exact flag word counts as written by this code: a word with any other bit set, or
    // one flipped bit, fails here.
    if (bytes.size() < Stream::header_bytes || bytes.compare(0, Stream::magic_size, Stream::magic) != 0) return false;
    const auto* word = reinterpret_cast<const unsigned char*>(bytes.data() + Stream::magic_size);
    return orvek::io::IStream::get_u32(word) == Stream::length_prefixed;
}

std::uint32_t checksum(std::string_view bytes) {
    // crc32_z with no data returns the CRC's starting value, so the result is the plain zlib
    // CRC-32 of bytes.
    uLong c = crc32_z(0, nullptr, 0);
    return std::uint32_t(crc32_z(c, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The last four bytes are the stored checksum of the bytes before them; the result is the index of
// the one bit (byte times eight plus bit) whose flip explains the mismatch, or nothing when they
// match, no single bit explains it, or the input is too short or too long to tell.
std::optional<std::size_t> flipped_bit(std::string_view bytes) {
    if (bytes.size() < 4 || bytes.size() * 8 > longest_mendable_bits) return std::nullopt;
    const std::size_t length = bytes.size() - 4;
    const std::uint32_t stored =
        orvek::io::IStream::get_u32(reinterpret_cast<const unsigned char*>(bytes.data() + length));
    const std::uint32_t syndrome = checksum(bytes.substr(0, length)) ^ stored;
    if (syndrome == 0) return std::nullopt;
    // The flip is in the stored checksum itself.
    if (std::has_single_bit(syndrome)) return length * 8 + std::size_t(std::countr_zero(syndrome));
    // The checksum is linear but for its start and end, so a flipped bit
    // changes it by what that bit alone leaves, moved on by as many zero
    // bytes as the message has after it.
    const unsigned char zero = 0;
    const std::uint32_t of_zero = checksum({reinterpret_cast<const char*>(&zero), 1});
    std::array<std::uint32_t, 8> effect;
    for (int b = 0; b < 8; ++b) {
        const char bit = char(1u << b);
        // By linearity, flipping bit b changes the CRC by this amount whatever the other bytes
        // hold; it starts out as the change at the message's last byte.
        effect[b] = checksum({&bit, 1}) ^ of_zero;
    }
    const uLong one_byte_on = crc32_combine_gen(1);
    // Walks from the last byte back to the first; each step moves every effect past one more zero
    // byte, so at byte `at` it is the change a flip there makes.
    for (std::size_t at = length; at-- > 0;) {
        for (int b = 0; b < 8; ++b) {
            if (effect[b] == syndrome) return at * 8 + std::size_t(b);
            effect[b] = std::uint32_t(crc32_combine_op(effect[b], 0, one_byte_on));
        }
    }
    return std::nullopt;
}

std::string backup_path(const std::string& path) { return orvek::io::kept_copy_path(path); }

namespace {

// What keep_aside tells of a file it set aside or kept, or could not, in
// one sentence for each: what stood there is named as what it is.
std::string kept_aside_text(const std::string& path, const orvek::io::KeptCopy& met, bool too_large, bool kept,
                            const std::string& kept_as, const std::string& why) {
    const std::string to = " as " + kept_as, failure = to + ": " + why;
    // Cases are checked in this order (not a regular file, no permission, too large, plain
    // unreadable), so a large file the game may not read is reported as not readable.
    if (met.kind != orvek::FileKind::file) {
        const std::string what = path + " is " + orvek::file_kind_text(met.kind) + ", not a file";
        return kept ? what + "; it is set aside" + to : what + ", and cannot be set aside" + failure;
    }
    if (met.no_permission)
        return kept ? "The game may not read " + path + "; it is set aside" + to
                    : "The game may not read " + path + ", nor set it aside" + failure;
    if (too_large) {
        const std::string what = "The file " + path + " is too large to copy";
        return kept ? what + "; it is set aside whole" + to : what + ", and cannot be set aside" + failure;
    }
    return kept ? "The unreadable file " + path + " is kept" + to
                : "Cannot keep the unreadable file " + path + failure;
}

}  // namespace

bool keep_aside(const std::string& path, const orvek::LogChannel& errors, std::uint64_t largest) {
    // A file larger than its writer writes is moved whole, not copied.
    struct stat st;
    // Only a regular file can be too large; stat failing or another kind leaves too_large false.
    const bool too_large = ::stat(orvek::resolve_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                           std::uint64_t(st.st_size) > largest;
    std::string kept_as, why;
    orvek::io::KeptCopy met;
    const bool kept = orvek::io::keep_copy(path, kept_as, why, largest, &met);
    // A success that names no kept copy is not logged.
    if (kept && kept_as.empty()) return true;
    std::string text = kept_aside_text(path, met, too_large, kept, kept_as, why);
    if (!met.link_led_to.empty())
        text += " (it was a link to " + met.link_led_to + ": the link is set aside, and a new file takes its place)";
    errors << text << std::endl;
    // The stores set their pending backup to the negation of this result, and they refuse to save
    // while it is pending.
    return kept;
}

std::string SaveBytes::too_large_text() const {
    // Example: size 70000, largest 65536 and 65536 bytes read give "it is 70000 bytes, more than
    // the game writes (at most 65536): only its first 65536 are read".
    return "it is " + std::to_string(size) + " bytes, more than the game writes (at most " + std::to_string(largest) +
           "): only its first " + std::to_string(bytes.size()) + " are read";
}

bool read_save_file(const std::string& path, std::size_t largest, SaveBytes& read) {
    return orvek::read_bounded(path, largest, read);
}

bool name_text(std::string_view text) {
    // An empty text passes; bytes from 0x7F up pass, so UTF-8 names are accepted.
    return text.size() <= longest_name &&
           std::none_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x20; });
}

namespace {

bool one_bit_apart(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    int bits = 0;
    // Counting stops at two differing bits, since the answer is already no; "normam" and "normal"
    // differ in one bit of 'm' against 'l'.
    for (std::size_t i = 0; i < a.size() && bits < 2; ++i)
        bits += std::popcount(static_cast<unsigned>(static_cast<unsigned char>(a[i] ^ b[i])));
    return bits == 1;
}

}  // namespace

// Renames keys in place; a read key is only considered when it is unknown, or known but read more
// than once, and it only takes a missing key whose name is one bit away.
KeyMending mend_keys(std::vector<std::string>& keys, const std::vector<std::string>& known) {
    KeyMending found;
    const std::set<std::string> game(known.begin(), known.end());
    std::map<std::string, int> times;
    for (const std::string& key : keys) ++times[key];
    std::vector<std::string> missing;
    for (const std::string& key : game)
        if (!times.count(key)) missing.push_back(key);
    // Nothing is missing, so no read key can be a damaged known one.
    if (missing.empty()) return found;
    // Which missing keys each key read can be, and which keys read each
    // missing key can be.
    std::vector<std::vector<std::size_t>> can_be(keys.size()), read_as(missing.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool twice = game.count(keys[i]) && times[keys[i]] > 1;
        // A known key read once is sound and is never renamed.
        if (game.count(keys[i]) && !twice) continue;
        for (std::size_t m = 0; m < missing.size(); ++m) {
            if (!one_bit_apart(keys[i], missing[m])) continue;
            // Of a known key read twice, only the one read where the missing
            // key stands in the writer's order.
            const bool in_order =
                (i == 0 || keys[i - 1] < missing[m]) && (i + 1 == keys.size() || missing[m] < keys[i + 1]);
            if (twice && !in_order) continue;
            can_be[i].push_back(m);
            read_as[m].push_back(i);
        }
    }
    std::vector<std::string> mended = keys;
    for (std::size_t m = 0; m < missing.size(); ++m) {
        // Mended only when both sides are unique: one read key can be this missing key, and that
        // read key can be no other. Example: known {"normal"}, read {"normam"} becomes {"normal"}.
        if (read_as[m].size() == 1 && can_be[read_as[m][0]].size() == 1) {
            const std::size_t i = read_as[m][0];
            found.mended.push_back({keys[i], missing[m]});
            mended[i] = missing[m];
        } else if (read_as[m].size() > 1) {
            KeyMending::Doubt doubt{missing[m], {}};
            for (std::size_t i : read_as[m]) doubt.could_be.push_back(keys[i]);
            found.contested.push_back(std::move(doubt));
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (can_be[i].size() < 2) continue;
        KeyMending::Doubt doubt{keys[i], {}};
        for (std::size_t m : can_be[i]) doubt.could_be.push_back(missing[m]);
        found.ambiguous.push_back(std::move(doubt));
    }
    keys = std::move(mended);
    return found;
}

std::size_t read_key(std::string_view bytes, std::size_t at, std::string& key, KeyReading how) {
    constexpr std::size_t none = std::string_view::npos;
    const std::size_t size = bytes.size();
    // The four-byte length word must fit before the end.
    if (at >= size || size - at < 4) return none;
    const std::uint32_t stored = orvek::io::IStream::get_u32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
    std::size_t length = stored;
    // These two readings ignore the stored length and measure the run of text bytes instead.
    if (how == KeyReading::length_bit_off || how == KeyReading::length_untrusted) {
        // A word one bit from a name's length has at most one bit above
        // its low byte: only such a word is worth a look at the text.
        const std::uint32_t high = stored & ~std::uint32_t{0xFF};
        if (how == KeyReading::length_bit_off && !std::has_single_bit(high) && high != 0) return none;
        length = 0;
        // The run may reach longest_name + 1, and such a run fails the length check below.
        while (length <= longest_name && at + 4 + length < size && (unsigned char)bytes[at + 4 + length] >= 0x20)
            ++length;
        // Example: a stored word of 12 with a run of 4 text bytes passes, since 4 ^ 12 = 8 is one
        // bit.
        if (how == KeyReading::length_bit_off && std::popcount(std::uint32_t(length) ^ stored) != 1) return none;
    }
    // A zero length is rejected, so an empty key never reads.
    if (length == 0 || length > longest_name || length > size - at - 4) return none;
    const std::string_view text = bytes.substr(at + 4, length);
    // bytes_untrusted trusts the length and takes any bytes as the key.
    if (how != KeyReading::bytes_untrusted && !name_text(text)) return none;
    key = text;
    return at + 4 + length;
}

std::span<const KeyReading> key_readings(ItemPlace place) {
    // Callers take the first reading that works, so each list runs from the most to the least
    // trusted; a found item never gets a key read with bytes that are not text.
    static constexpr KeyReading due[] = {KeyReading::as_written, KeyReading::length_untrusted,
                                         KeyReading::bytes_untrusted};
    static constexpr KeyReading found[] = {KeyReading::as_written, KeyReading::length_bit_off};
    return place == ItemPlace::due ? std::span<const KeyReading>(due) : std::span<const KeyReading>(found);
}

void DamageReport::stretch(std::size_t from, std::size_t to, std::size_t size, const std::string& where,
                           const std::string& cost) {
    ++stretches_;
    // Every stretch is counted and the latest start is kept for the summary in lines, even when
    // the stretch is not named.
    last_damaged_ = from;
    if (stretches_ > stretches_named) return;
    // A stretch that runs to the file's end is told as open-ended; otherwise the end is inclusive,
    // so from 100 to 140 reads "bytes 100 to 139".
    std::string line = to >= size ? "nothing reads from byte " + std::to_string(from) + where + " on"
                                  : "bytes " + std::to_string(from) + " to " + std::to_string(to - 1) + where +
                                        " are damaged";
    lines_.push_back(cost.empty() ? line : line + ": " + cost);
}

void DamageReport::finding(std::string line) {
    if (++findings_ <= findings_named) lines_.push_back(std::move(line));
}

void DamageReport::key(KeyReading how, const std::string& what) {
    // A key read as written is no finding.
    if (how == KeyReading::length_untrusted || how == KeyReading::length_bit_off)
        finding("the key length of " + what + " is damaged");
    else if (how == KeyReading::bytes_untrusted)
        finding("the key of " + what + " is damaged");
}

void DamageReport::counts(const std::string& what, std::size_t counted, std::size_t read) {
    finding(what + ": " + std::to_string(counted) + " counted, " + std::to_string(read) + " read");
}

std::vector<std::string> DamageReport::lines() const {
    std::vector<std::string> lines = lines_;
    // Stretches and findings beyond the named ones are summed up in one line each.
    if (stretches_ > stretches_named)
        lines.push_back(counted(stretches_ - stretches_named, "more stretch is", "more stretches are") +
                        " damaged, the last from byte " + std::to_string(last_damaged_));
    if (findings_ > findings_named)
        lines.push_back("and " + counted(findings_ - findings_named, "more finding", "more findings"));
    return lines;
}

}  // namespace orvek::trelm::core
