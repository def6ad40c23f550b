#include "core/SaveFiles.h"

#include <algorithm>
#include <array>
#include <bit>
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

}  // namespace orvek::trelm::core
