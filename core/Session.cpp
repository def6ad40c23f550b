#include "core/Session.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <streambuf>
#include <string_view>
#include <utility>

#include "core/CampaignPlayer.h"
#include "core/CoreError.h"
#include "core/MessageText.h"
#include "core/Profiles.h"
#include "core/SaveFiles.h"
#include "core/Session_Impl_.h"
#include "logic/basis/SkinLookup.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::core {

const std::string best_results_key = "A7CCE641-3829-4cbb-B7FA-0FEA98260907";

namespace {

orvek::ostrel::ConfigValueReadOnly<std::string> levels_dir("levels/@dir", "data/levels-xml");
orvek::ostrel::ConfigValueReadOnly<std::string> results_path("saves/@results-manager-path", "saves/results.bin");
orvek::ostrel::ConfigValueReadOnly<std::string> autosave_dir("saves/@autosave", "saves/autosave");
orvek::LogChannel session_log("Core.Session_Impl_", 4);

constexpr const char* last_logged_key = "profiles/@last_logged";
constexpr unsigned results_per_table = 10;

// Values read before the application's first configuration update still
// get their settings or defaults.
std::string setting(const orvek::ostrel::ConfigValueReadOnly<std::string>& value) {
    orvek::ostrel::ConfigRegistry::instance().ensure_updated();
    return value.get();
}

[[noreturn]] void invariant_error(const std::string& text) {
    raise_core_error("Core/Session_Impl_", __LINE__, "orvek::trelm::core::Session_Impl_::check_levels_invariant",
                     text);
}

}  // namespace

// ---------------------------------------------------------------- Session_Impl_

Session_Impl_::Session_Impl_(Session* owner_, Profiles* profiles_)
    : owner(owner_),
      profiles(profiles_),
      levels(setting(levels_dir)),
      results(setting(results_path), results_per_table, {best_results_key}) {
    check_levels_invariant(levels);
}

Session_Impl_::~Session_Impl_() = default;

void Session_Impl_::check_levels_invariant(const Levels& levels) {
    session_log << "Levels invariant check begin" << std::endl;
    session_log << "Whether to check up all levels have guids" << std::endl;
    for (unsigned i = 0; i < levels.size(); ++i) {
        const LevelDescriptor& level = levels.get(i);
        unsigned missing = level.id().empty() ? 1 : 0;
        for (unsigned s = 0; s < level.size(); ++s)
            if (level.get(s).id().empty()) ++missing;
        if (missing != 0)
            invariant_error("Found " + std::to_string(missing) + " error(s) during loading level: " +
                            (level.id().empty() ? std::to_string(i) : level.id()));
    }
    session_log << "Whether to check up guids of levels and sub-levels are unique" << std::endl;
    std::set<std::string> guids;
    for (unsigned i = 0; i < levels.size(); ++i) {
        const LevelDescriptor& level = levels.get(i);
        if (!guids.insert(level.id()).second) invariant_error("Guid " + level.id() + " duplicated");
        for (unsigned s = 0; s < level.size(); ++s) {
            const std::string& id = level.get(s).id();
            if (!guids.insert(id).second) invariant_error("Guid " + id + " duplicated");
        }
    }
    guids.clear();
    session_log << "Levels invariant check end" << std::endl;
}

// ---------------------------------------------------------------- Session

Session::~Session() = default;

SingleSession::SingleSession(Profiles* profiles) { impl_ = std::make_unique<SingleSession_Impl_>(this, profiles); }

Profiles* Session::profiles() const { return impl_->profiles; }

void Session::set_profile(const std::shared_ptr<Profile>& profile) {
    impl_->profile = profile;
    // Restarts before the store is saved, so a failed save changes nothing here.
    impl_->play_time = 0.0f;
    if (!profile) return;
    orvek::ostrel::ConfigRegistry::instance().set_string(last_logged_key, profile->name());
    // A missing or empty property both mean no progress yet.
    if (!profile->property<CampaignPlayer>()) {
        profile->set_property(std::make_shared<CampaignPlayer>());
        if (impl_->profiles) impl_->profiles->save();
    }
}

void Session::log_off() { impl_->profile.reset(); }
bool Session::has_profile() const { return impl_->profile != nullptr; }
std::shared_ptr<Profile> Session::profile() const { return impl_->profile; }

std::string Session::last_logged_profile() const {
    return orvek::ostrel::ConfigRegistry::instance().get_string(last_logged_key, std::string());
}

float Session::add_play_time(float seconds) { return impl_->play_time += seconds; }
float Session::play_time() const { return impl_->play_time; }

Levels& Session::levels() { return impl_->levels; }
LevelDescriptor& Session::level(unsigned index) { return impl_->levels.get(index); }

int Session::add_best_result(const ResultEntry& entry) { return impl_->results.add(best_results_key, entry); }

std::vector<ResultEntry> Session::best_results(unsigned n) const { return impl_->results.results(best_results_key, n); }

void Session::fill_default_best_results() {
    logic::ISkinLookup* skin = logic::skin_lookup();
    if (!skin) return;
    const unsigned most = impl_->results.max_entries();
    const auto score_of = [](const ResultEntry& e) {
        const auto* r = dynamic_cast<const ScoreLevelResult*>(e.result().get());
        return r ? r->score() : 0;
    };
    std::vector<ResultEntry> table = best_results(most);
    bool added = false;
    for (unsigned i = 1;; ++i) {
        const std::string path = "menu/best-results/default/player" + std::to_string(i);
        if (!skin->has_attribute(path, "score")) break;
        const int score = std::atoi(skin->get_attribute(path, "score").c_str());
        const std::string name = skin->get_text(path);
        // Each default stands in the table until ten better results have
        // pushed it out; one already there or pushed out is not added again.
        const bool there = std::any_of(table.begin(), table.end(), [&](const ResultEntry& e) {
            return e.name() == name && score_of(e) == score;
        });
        if (there || (table.size() >= most && score <= score_of(table.back()))) continue;
        // Above a player's equal score, as had it stood there from the start.
        impl_->results.insert(best_results_key,
                              ResultEntry(name, std::make_shared<ScoreLevelResult>(score, LevelPosition(0, 0))),
                              ResultsManager::Ties::before);
        added = true;
        table = best_results(most);
    }
    if (added) impl_->results.save();
}

void Session::clear_results() { impl_->results.clear(); }
const std::string& Session::results_path() const { return impl_->results.path(); }

std::string Session::autosave_path() {
    if (!impl_->profile) return {};
    auto player = impl_->profile->property<CampaignPlayer>();
    if (!player) return {};
    return setting(autosave_dir) + "/" + player->save_id();
}

bool Session::has_autosave() {
    const std::string path = autosave_path();
    return !path.empty() && orvek::file_exists(path);
}

void Session::remove_autosave() {
    const std::string path = autosave_path();
    if (path.empty()) return;
    orvek::io::remove_leftover(path);
    if (orvek::file_exists(path)) orvek::delete_file(path);
}

StatisticsRecord& Session::sub_level_statistics(const std::string& key) { return impl_->sub_level_statistics[key]; }
const StatisticsRecord* Session::find_sub_level_statistics(const std::string& key) const {
    const auto found = impl_->sub_level_statistics.find(key);
    return found == impl_->sub_level_statistics.end() ? nullptr : &found->second;
}
StatisticsRecord& Session::best_statistics() { return impl_->best_statistics; }

void Session::save_statistics(orvek::io::OStream& out) const {
    out << std::uint8_t{0};
    impl_->best_statistics.save(out);
    save_map(out, impl_->sub_level_statistics, [&](const StatisticsRecord& record) { record.save(out); });
}

namespace {

using Records = std::vector<std::pair<std::string, StatisticsRecord>>;

std::vector<std::string> stage_keys(const Levels& levels) {
    std::vector<std::string> keys;
    for (unsigned i = 0; i < levels.size(); ++i)
        for (unsigned s = 0; s < levels.get(i).size(); ++s) keys.push_back(levels.get(i).get(s).id());
    return keys;
}

// A stage's key that lost a bit is put back: the records' keys as they
// are to be taken, what was mended told.
std::vector<std::string> mended_keys(const Records& records, const std::vector<std::string>& stages,
                                     DamageReport& report) {
    std::vector<std::string> keys;
    for (const auto& record : records) keys.push_back(record.first);
    const KeyMending mending = mend_keys(keys, stages);
    for (const auto& m : mending.mended)
        report.finding("the record of '" + m.known + "' is read under its damaged key '" + m.read + "'");
    for (const auto& d : mending.contested)
        report.finding("the records of " + quoted(d.could_be) + " are each one bit from '" + d.key +
                       "': none is read under it");
    for (const auto& d : mending.ambiguous)
        report.finding("the record of '" + d.key + "' is one bit from " + quoted(d.could_be) +
                       ": it is read under none");
    return keys;
}

std::map<std::string, StatisticsRecord> keyed(Records& records, const std::vector<std::string>& keys) {
    std::map<std::string, StatisticsRecord> map;
    for (std::size_t i = 0; i < records.size(); ++i) map[keys[i]] = std::move(records[i].second);
    return map;
}

// The best record holds the best of every stage's: where it is lost, or
// reads unset while stages' records are set (its set flag lost a bit, and
// the next merge would replace it whole), the stages' records make it
// again.
void remake_best(StatisticsRecord& best, bool lost, const Records& records, DamageReport& report) {
    const auto set = [](const auto& record) { return record.second.is_set(); };
    if (!lost && (best.is_set() || std::none_of(records.begin(), records.end(), set))) return;
    StatisticsRecord made;
    // A cleared record has no best lives or time to give.
    for (const auto& record : records)
        if (set(record)) made.merge_best(record.second);
    best = made;
    report.finding(std::string(lost ? "the best record is damaged" : "the best record reads unset") +
                   ": it is made again from the stages' records");
}

// ---------------------------------------------------------------- past damage

// The bytes of a statistics block read in place, a stretch at a time: a try
// at one byte reads no further than the longest record and copies nothing.
class Stretch : public std::streambuf {
public:
    explicit Stretch(std::string_view bytes) : bytes_(bytes) {}
    void show(std::size_t from, std::size_t to) {
        char* base = const_cast<char*>(bytes_.data());
        setg(base, base + from, base + std::min(to, bytes_.size()));
    }
    std::size_t at() const { return std::size_t(gptr() - eback()); }

private:
    std::string_view bytes_;
};

// The most bytes a record takes: its version and set flag, twelve entries of
// a version, a value, a position (version, level, sub-level) and a holder,
// and the three start values.
constexpr std::size_t longest_record = 2 + 12 * (1 + 4 + 12 + 4 + longest_name) + 12;

// Stages' keys and records read as the writer writes them, wherever they
// begin (read_past_damage of SaveFiles.h).
class RecordReader {
public:
    struct Item {
        std::string key;
        StatisticsRecord record;
        KeyReading key_read = KeyReading::as_written;
    };

    explicit RecordReader(std::string_view block) : block_(block), stretch_(block), in_(&stretch_) {
        in_.exceptions(0);
    }

    // The record that begins at `at`: where it ends, or npos.
    std::size_t record(std::size_t at, StatisticsRecord& record) {
        if (at >= block_.size()) return std::string::npos;
        stretch_.show(at, at + longest_record);
        in_.clear();
        return record.load(in_, StatisticsRecord::Reading::as_written) ? stretch_.at() : std::string::npos;
    }

    // A stage's key and its record at `at`: where they end, or npos.
    std::size_t read(std::size_t at, Item& item, ItemPlace place) {
        for (KeyReading how : key_readings(place)) {
            const std::size_t key_end = read_key(block_, at, item.key, how);
            if (key_end == std::string::npos) continue;
            const std::size_t end = record(key_end, item.record);
            if (end == std::string::npos) continue;
            item.key_read = how;
            return end;
        }
        return std::string::npos;
    }

private:
    std::string_view block_;
    Stretch stretch_;
    orvek::io::IStream in_;
};

// A stretch that did not read, and how many records were read before it.
struct Gap {
    std::size_t from, to, before;
};

std::string lost_records(const std::vector<std::string>& keys) {
    return (keys.size() == 1 ? "the record of " : "the records of ") + quoted(keys, 4) +
           (keys.size() == 1 ? " is lost" : " are lost");
}

}  // namespace

bool Session::load_statistics(orvek::io::IStream& in, std::vector<std::string>* damage) {
    // A half-read stream is read past its damage from its bytes, not here.
    std::uint8_t version = 0;
    std::uint32_t count = 0;
    in >> version;
    StatisticsRecord best;
    best.load(in);
    in >> count;
    Records records;
    // The count comes from the file: the loop ends with the stream.
    for (std::uint32_t i = 0; i < count && in.good(); ++i) {
        std::string key;
        StatisticsRecord record;
        in.read_string(key);
        record.load(in);
        records.emplace_back(std::move(key), std::move(record));
    }
    // The statistics end their file: bytes after them are damage.
    if (!in.good() || !at_end(in)) return false;
    DamageReport report;
    const std::vector<std::string> keys = mended_keys(records, stage_keys(impl_->levels), report);
    remake_best(best, false, records, report);
    if (damage) {
        const std::vector<std::string> lines = report.lines();
        damage->insert(damage->end(), lines.begin(), lines.end());
    }
    impl_->best_statistics = best;
    impl_->sub_level_statistics = keyed(records, keys);
    return true;
}

bool Session::load_statistics_past_damage(std::string_view block, std::size_t offset,
                                          std::vector<std::string>& damage) {
    const std::size_t size = block.size();
    RecordReader reader(block);
    Records records;
    std::vector<Gap> gaps;
    DamageReport report;
    StatisticsRecord best;
    // The best record follows the version byte, and the count follows it;
    // the records then run to the block's end, whatever the count says.
    std::size_t at = reader.record(1, best);
    const bool best_read = at != std::string::npos;
    bool damaged_first = !best_read;
    std::uint32_t count = 0;
    if (!best_read) {
        at = 1;
    } else if (size - at < 4) {
        damaged_first = true;
    } else {
        count = orvek::io::IStream::get_u32(reinterpret_cast<const unsigned char*>(block.data() + at));
        at += 4;
    }
    RecordReader::Item item;
    read_past_damage(
        reader, item, at, size, damaged_first,
        [&](RecordReader::Item& read, std::size_t, std::size_t) {
            report.key(read.key_read, "record '" + read.key + "'");
            records.emplace_back(std::move(read.key), std::move(read.record));
        },
        [&](std::size_t from, std::size_t to) { gaps.push_back({from, to, records.size()}); });
    if (!best_read && records.empty()) return false;
    if (best_read && gaps.empty() && count != records.size()) report.counts("the records", count, records.size());
    const std::vector<std::string> stages = stage_keys(impl_->levels);
    const std::vector<std::string> keys = mended_keys(records, stages, report);
    // What each damaged stretch cost: the stages whose keys would stand
    // there in the writer's order and were not read.
    const std::set<std::string> read(keys.begin(), keys.end());
    for (const Gap& gap : gaps) {
        std::vector<std::string> lost;
        for (const std::string& stage : stages)
            if (!read.count(stage) && (gap.before == 0 || keys[gap.before - 1] < stage) &&
                (gap.before == keys.size() || stage < keys[gap.before]))
                lost.push_back(stage);
        std::sort(lost.begin(), lost.end());
        report.stretch(offset + gap.from, offset + gap.to, offset + size, {}, lost.empty() ? "" : lost_records(lost));
    }
    remake_best(best, !best_read, records, report);
    const std::vector<std::string> lines = report.lines();
    damage.insert(damage.end(), lines.begin(), lines.end());
    impl_->best_statistics = best;
    impl_->sub_level_statistics = keyed(records, keys);
    return true;
}

}  // namespace orvek::trelm::core
