#include "core/SaveFiles.h"

#include <array>
#include <bit>
#include <cstring>
#include <streambuf>
#include <string>

#include "orvek/Log.h"
#include "orvek/io/SafeWrite.h"

namespace orvek::trelm::core {

bool at_end(orvek::io::IStream& in) {
    std::streambuf* buffer = in.rdbuf();
    return !buffer || std::streambuf::traits_type::eq_int_type(buffer->sgetc(), std::streambuf::traits_type::eof());
}

namespace {

using Table = std::array<std::uint32_t, 256>;

const Table& crc_table() {
    static const Table table = [] {
        Table t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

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
    const Table& t = crc_table();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) c = t[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return ~c;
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
    // A flipped bit changes the checksum by what that bit alone, followed by
    // as many zero bytes as the message has after it, leaves in the register.
    const Table& t = crc_table();
    std::array<std::uint32_t, 8> effect;
    for (int b = 0; b < 8; ++b) effect[b] = t[1u << b];
    for (std::size_t at = length; at-- > 0;) {
        for (int b = 0; b < 8; ++b) {
            if (effect[b] == syndrome) return at * 8 + std::size_t(b);
            effect[b] = t[effect[b] & 0xFF] ^ (effect[b] >> 8);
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

}  // namespace orvek::trelm::core
