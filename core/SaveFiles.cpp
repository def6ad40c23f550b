#include "core/SaveFiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <streambuf>
#include <string>

#include <zlib.h>

#include "orvek/Log.h"
#include "orvek/io/SafeWrite.h"

namespace orvek::trelm::core {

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
    if (bytes.size() < Stream::header_bytes || bytes.compare(0, Stream::magic_size, Stream::magic) != 0) return false;
    const auto* word = reinterpret_cast<const unsigned char*>(bytes.data() + Stream::magic_size);
    return orvek::io::IStream::get_u32(word) == Stream::length_prefixed;
}

std::uint32_t checksum(std::string_view bytes) {
    uLong c = crc32_z(0, nullptr, 0);
    return std::uint32_t(crc32_z(c, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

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
        effect[b] = checksum({&bit, 1}) ^ of_zero;
    }
    const uLong one_byte_on = crc32_combine_gen(1);
    for (std::size_t at = length; at-- > 0;) {
        for (int b = 0; b < 8; ++b) {
            if (effect[b] == syndrome) return at * 8 + std::size_t(b);
            effect[b] = std::uint32_t(crc32_combine_op(effect[b], 0, one_byte_on));
        }
    }
    return std::nullopt;
}

std::string backup_path(const std::string& path) { return orvek::io::kept_copy_path(path); }

bool keep_aside(const std::string& path, const orvek::LogChannel& errors) {
    std::string kept_as, why;
    if (orvek::io::keep_copy(path, kept_as, why)) {
        if (!kept_as.empty()) errors << "The unreadable file " << path << " is kept as " << kept_as << std::endl;
        return true;
    }
    errors << "Cannot keep the unreadable file " << path << " as " << kept_as << ": " << why << std::endl;
    return false;
}

bool name_text(std::string_view text) {
    return text.size() <= longest_name &&
           std::none_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x20; });
}

namespace {

bool one_bit_apart(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    int bits = 0;
    for (std::size_t i = 0; i < a.size() && bits < 2; ++i)
        bits += std::popcount(static_cast<unsigned>(static_cast<unsigned char>(a[i] ^ b[i])));
    return bits == 1;
}

}  // namespace

std::string quoted(const std::vector<std::string>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + ("'" + keys[i] + "'");
    return text;
}

std::vector<std::string> mend_keys(std::vector<std::string>& keys, const std::vector<std::string>& known,
                                   std::string_view what) {
    std::vector<std::string> lines;
    const std::set<std::string> game(known.begin(), known.end());
    std::map<std::string, int> times;
    for (const std::string& key : keys) ++times[key];
    std::vector<std::string> missing;
    for (const std::string& key : game)
        if (!times.count(key)) missing.push_back(key);
    if (missing.empty()) return lines;
    // Which missing keys each key read can be, and which keys read each
    // missing key can be.
    std::vector<std::vector<std::size_t>> can_be(keys.size()), read_as(missing.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool twice = game.count(keys[i]) && times[keys[i]] > 1;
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
        if (read_as[m].size() == 1 && can_be[read_as[m][0]].size() == 1) {
            const std::size_t i = read_as[m][0];
            lines.push_back(std::string(what) + " '" + missing[m] + "' is read under the damaged key '" + keys[i] +
                            "'");
            mended[i] = missing[m];
        } else if (read_as[m].size() > 1) {
            std::vector<std::string> read;
            for (std::size_t i : read_as[m]) read.push_back(keys[i]);
            lines.push_back(std::string(what) + "s " + quoted(read) + " are each one bit from '" + missing[m] +
                            "': none is read under it");
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (can_be[i].size() < 2) continue;
        std::vector<std::string> keys_of;
        for (std::size_t m : can_be[i]) keys_of.push_back(missing[m]);
        lines.push_back(std::string(what) + " '" + keys[i] + "' is one bit from " + quoted(keys_of) +
                        ": it is read under none");
    }
    keys = std::move(mended);
    return lines;
}

}  // namespace orvek::trelm::core
