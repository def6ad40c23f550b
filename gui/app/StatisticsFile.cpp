#include "gui/app/StatisticsFile.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/SaveFiles.h"
#include "core/Session.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SafeWrite.h"

namespace orvek::trelm {

namespace {

LogChannel stats_errors("Trelm.Statistics", log_error_flag);

using orvek::io::Stream;

// Version 0, the game's: the statistics end the file. Version 1, which
// builds wrote for a while: the checksum of every byte before it follows
// them.
constexpr std::uint8_t plain_version = 0, checked_version = 1;

// The statistics that stand from `from` (the file's version byte) to `to`:
// true, and the session holds them, when they read whole and end there;
// a stage's key mended on the way is named in damage.
bool read_statistics(core::Session& session, const std::string& bytes, std::size_t from, std::size_t to,
                     std::vector<std::string>& damage) {
    if (from >= to || to > bytes.size()) return false;
    try {
        std::stringbuf buffer(bytes.substr(from + 1, to - from - 1), std::ios_base::in);
        orvek::io::IStream in(&buffer);
        in.exceptions(0);
        return session.load_statistics(in, &damage);
    } catch (const std::exception& e) {
        stats_errors << "Reading the statistics: " << e.what() << std::endl;
        return false;
    }
}

// The statistics after the version byte at `at`, in the layout `version`
// gives; false for a version no layout has.
bool read_layout(core::Session& session, const std::string& bytes, std::size_t at, std::uint8_t version,
                 std::vector<std::string>& damage) {
    if (version == plain_version) return read_statistics(session, bytes, at, bytes.size(), damage);
    if (version == checked_version)
        return bytes.size() >= at + 5 && read_statistics(session, bytes, at, bytes.size() - 4, damage);
    return false;
}

// Whether the last four bytes are the checksum of the rest.
bool checksum_matches(const std::string& bytes) {
    if (bytes.size() < 4) return false;
    const auto* stored = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
    return core::checksum(std::string_view(bytes).substr(0, bytes.size() - 4)) == orvek::io::IStream::get_u32(stored);
}

// A file of version 1 as it was written: the header, the version and a
// checksum that matches.
bool sound_checked_file(const std::string& bytes) {
    constexpr std::size_t at = Stream::header_bytes;
    return bytes.size() >= at + 5 && core::header_as_written(bytes) && std::uint8_t(bytes[at]) == checked_version &&
           checksum_matches(bytes);
}

// Reads the statistics into the session; `damage` says what was found
// wrong on the way (empty for a sound file). False when none could be read.
bool read_statistics_file(core::Session& session, const std::string& bytes, std::vector<std::string>& damage) {
    constexpr std::size_t written_at = Stream::header_bytes;
    const bool as_written = bytes.size() > written_at && core::header_as_written(bytes);
    if (as_written && std::uint8_t(bytes[written_at]) == plain_version &&
        read_layout(session, bytes, written_at, plain_version, damage))
        return true;
    if (sound_checked_file(bytes)) return read_layout(session, bytes, written_at, checked_version, damage);
    // A file of version 1 carries a checksum: one flipped bit anywhere in
    // it, the checksum's own included, is found and put back.
    if (const auto bit = core::flipped_bit(bytes)) {
        std::string mended = bytes;
        mended[*bit / 8] = char(mended[*bit / 8] ^ (1 << (*bit % 8)));
        if (sound_checked_file(mended) && read_layout(session, mended, written_at, checked_version, damage)) {
            damage.push_back("a flipped bit in byte " + std::to_string(*bit / 8) + " was found and mended");
            return true;
        }
    }
    // Otherwise the file is read as its bytes say: after the header, or
    // from its first byte in a file from before the header.
    const bool magic = bytes.compare(0, Stream::magic_size, Stream::magic) == 0;
    const std::size_t found_at = magic && bytes.size() >= written_at ? written_at : 0;
    const std::uint8_t found_version = found_at < bytes.size() ? std::uint8_t(bytes[found_at]) : 0xFF;
    const char* unchecked = "its checksum does not match: some of its values may be wrong";
    if (read_layout(session, bytes, found_at, found_version, damage)) {
        if (found_version == checked_version && !checksum_matches(bytes)) damage.push_back(unchecked);
        return true;
    }
    // A damaged header makes any file look as old as the header; a damaged
    // version byte names no layout or the other one: the statistics are
    // read past them as the writer lays them out, in either layout.
    if (bytes.size() <= written_at) return false;
    const std::uint8_t version = std::uint8_t(bytes[written_at]);
    for (std::uint8_t layout : {version, plain_version, checked_version}) {
        if (found_at == written_at && layout == found_version) continue;
        if (!read_layout(session, bytes, written_at, layout, damage)) continue;
        if (found_at != written_at) damage.push_back("the file's header is damaged");
        if (layout != version) damage.push_back("its version byte is damaged");
        if (layout == checked_version && !checksum_matches(bytes)) damage.push_back(unchecked);
        return true;
    }
    // Otherwise every record that reads as written is taken, wherever it
    // stands, up to the checksum in a file of version 1.
    const std::size_t at = written_at;
    const std::size_t end = std::uint8_t(bytes[at]) == checked_version ? bytes.size() - 4 : bytes.size();
    if (end <= at + 1) return false;
    const std::size_t before = damage.size();
    if (!session.load_statistics_past_damage(std::string_view(bytes).substr(at + 1, end - at - 1), at + 1, damage))
        return false;
    if (damage.size() == before) damage.push_back("it does not read as written");
    return true;
}

}  // namespace

StatisticsLoad load_statistics_file(core::Session& session, const std::string& path) {
    orvek::io::remove_leftover(path);
    // What is no file (a folder, a FIFO) is set aside below, told as what it is.
    if (!orvek::file_exists(path)) {
        orvek::io::note_link_to_nothing(path);
        return StatisticsLoad::none;
    }
    core::SaveBytes file;
    std::vector<std::string> damage;
    bool read = false;
    const bool opened = core::read_save_file(path, largest_statistics_file, file);
    if (opened) {
        // Cut where the game's files end at the latest: what reads whole
        // before the cut is still damage.
        if (file.too_large()) damage.push_back(file.too_large_text());
        // The game never leaves an empty file: its saves replace a file whole.
        if (file.size == 0) damage.push_back("it is empty");
        read = read_statistics_file(session, file.bytes, damage);
    } else {
        damage.push_back("it cannot be read: " + file.why);
    }
    if (read && damage.empty()) return StatisticsLoad::loaded;
    // What is no file, or none the game may read, is no damage: it is set
    // aside below and told once, as what it is.
    if (opened || !file.no_file_to_read()) {
        std::string why;
        for (const std::string& line : damage) why += (why.empty() ? "" : "; ") + line;
        stats_errors << "The statistics file " << path << " is damaged" << (why.empty() ? "" : " (" + why + ")")
                     << (read ? "; its statistics are read" : "; starting with empty statistics") << std::endl;
    }
    return core::keep_aside(path, stats_errors, largest_statistics_file) ? StatisticsLoad::damaged
                                                                         : StatisticsLoad::stuck;
}

bool save_statistics_file(const core::Session& session, const std::string& path,
                          orvek::io::SaveError* error) noexcept {
    try {
        orvek::io::ChangedFileOStream out(path, Stream::default_exceptions);
        out << plain_version;
        session.save_statistics(out);
        if (out.commit()) return true;
        stats_errors << "Cannot save the statistics file " << path << std::endl;
    } catch (const orvek::io::Failure& e) {
        stats_errors << "Cannot save the statistics file " << path << ": " << e.what() << std::endl;
        if (error) *error = {e.code(), e.what(), e.failed_path()};
    } catch (const std::exception& e) {
        stats_errors << "Cannot save the statistics file " << path << ": " << e.what() << std::endl;
        if (error) *error = {0, e.what()};
    } catch (...) {
        stats_errors << "Cannot save the statistics file " << path << std::endl;
    }
    return false;
}

}  // namespace orvek::trelm
