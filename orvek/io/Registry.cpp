/*
 * Writes and reads object references and factory names on a stream, numbering shared objects and
 * factory names so each goes out in full once and afterwards as a number. A writer calls
 * write_object_ref per reference and writes the record's body only when it returns true. A reader
 * calls read_object_ref, reads the body when it returns true, then files the result under its key
 * with remember_loaded or remember_datum so later back references resolve. Registry1 and Registry2
 * share the name table and the list of factories read, but lay out the factory field differently.
 */
#include "orvek/io/Registry.h"

#include <cstdio>
#include <ostream>

#include "orvek/io/IoLog.h"
#include "orvek/io/Stream.h"

namespace orvek::io {

namespace {

// Copies at most size - 1 bytes of text and always terminates; returns the count copied, 0 for a
// null buffer or zero size. With size 10 and an 80-byte text, 9 bytes go in and buffer[9] holds
// the terminator.
std::size_t write_text_then_base(char* buffer, std::size_t size, const std::string& text) {
    if (!buffer || size == 0) return 0;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    text.copy(buffer, n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

std::size_t InvalidFactoryIdError::write_message(char* buffer, std::size_t size) const {
    std::string text = "Invalid factory id (" + std::to_string(id_) + ") while loading object. There are " +
                       std::to_string(count_) + " factories loaded at this time.";
    std::size_t n = write_text_then_base(buffer, size, text);
    // With no room at all nothing is written; otherwise the base message goes after the copied
    // text in the remaining size - n bytes, and the combined length is returned.
    if (n == 0 && size == 0) return 0;
    return n + write_base(buffer + n, size - n);
}

std::size_t InvalidFactoryNameLengthError::write_message(char* buffer, std::size_t size) const {
    std::string text = "Invalid factory name length (" + std::to_string(length_) + ").";
    std::size_t n = write_text_then_base(buffer, size, text);
    if (n == 0 && size == 0) return 0;
    return n + write_base(buffer + n, size - n);
}

BasicRegistry::BasicRegistry() : loaded_objects_(100), written_(100), factory_names_(100) {}

void BasicRegistry::reset() {
    clear_objects();
    clear_factories();
}

void BasicRegistry::clear_objects() {
    loaded_objects_.clear();
    loaded_datums_.clear();
    written_.clear();
    // Keys 0 and 1 are reserved for null and unshared references, so the first shared object gets
    // 2.
    next_key_ = 2;
}

void BasicRegistry::clear_factories() {
    factories_.clear();
    factory_names_.clear();
    name_count_ = 0;
}

// Writes one reference key, plus the factory for a record written here for the first time; true
// only then, telling the caller to write the body. A null object writes 0 and an object seen
// before writes its earlier key, both returning false. An unshared object always takes key 1 and
// is never remembered, so each of its references is written in full.
bool BasicRegistry::write_object_ref(OStream& stream, const void* object, std::string_view type_name,
                                     bool unshared) {
    std::uint32_t key;
    if (unshared) {
        key = 1;
    } else if (!object) {
        key = 0;
    } else {
        auto it = written_.find(object);
        if (it != written_.end()) {
            stream << it->second;
            return false;
        }
        key = next_key_;
    }
    stream << key;
    if (!stream.good() || key == 0) return false;
    if (!write_factory(stream, type_name)) return false;
    // The key is used up only after the factory went out, so a failed write leaves next_key_ for
    // the next record.
    if (!unshared) {
        written_.emplace(object, key);
        ++next_key_;
    }
    return true;
}

// True when a new record follows and its body is to be read; key then holds what to pass to
// remember_loaded or remember_datum. A known key resolves from the loaded tables and returns
// false, setting wrong_kind when that record is of the other kind; skipped marks an object
// remembered as null.
bool BasicRegistry::read_object_ref(IStream& stream, ObjectRef& ref, std::uint32_t& key) {
    key = 0;
    std::uint32_t k = 0;
    stream >> k;
    if (!stream.good() || k == 0) return false;
    key = k;
    if (k != 1) {
        auto obj = loaded_objects_.find(k);
        if (obj != loaded_objects_.end()) {
            if (ref.kind != ObjectRef::object_record) {
                ref.wrong_kind = true;
                return false;
            }
            ref.object = obj->second;
            ref.skipped = obj->second == nullptr;
            return false;
        }
        auto datum = loaded_datums_.find(k);
        if (datum != loaded_datums_.end()) {
            if (ref.kind != ObjectRef::datum_record) {
                ref.wrong_kind = true;
                return false;
            }
            ref.datum = datum->second.address;
            ref.datum_kind = datum->second.kind;
            return false;
        }
    }
    // A factory the caller preset is kept, but the factory field is still consumed so the stream
    // stays aligned; a missing factory is warned about only when needed.
    const bool needed = ref.factory == nullptr;
    AbstractFactory* factory = read_factory(stream, needed);
    if (needed) ref.factory = factory;
    return stream.good();
}

void BasicRegistry::remember_loaded(Object* object, std::uint32_t key) {
    // Keys 0 and 1 are never remembered, so no back reference reaches a null or unshared record.
    if (key != 1 && key != 0) loaded_objects_[key] = object;
}

void BasicRegistry::remember_datum(void* datum, const void* kind, std::uint32_t key) {
    if (key != 1 && key != 0) loaded_datums_[key] = LoadedDatum{datum, kind};
}

// Returns how many entries went, counting both tables.
std::size_t BasicRegistry::forget_loaded(std::uint32_t key) {
    if (key == 1) return 0;
    return loaded_objects_.erase(key) + loaded_datums_.erase(key);
}

// Consumes one reference without resolving it: false for key 0 or a failed read, true otherwise,
// reading the factory field only for a key not already loaded.
bool BasicRegistry::skip_object_ref(IStream& stream) {
    std::uint32_t k = 0;
    stream >> k;
    if (!stream.good() || k == 0) return false;
    if (k != 1 && (loaded_objects_.count(k) || loaded_datums_.count(k))) return true;
    read_factory(stream, false);
    return true;
}

AbstractFactory* BasicRegistry::read_name(IStream& stream, std::uint32_t n, bool needed) {
    // Accepted lengths run 1 through max_name_length; any other fails the stream, the length
    // carried in the error info.
    if (n == 0 || n > max_name_length) {
        io_error_log() << "Invalid factory name length (" << n << ")." << std::endl;
        InvalidFactoryNameLengthError info(n);
        stream.setstate(Stream::failbit, &info);
        return nullptr;
    }
    std::string name(n, '\0');
    if (!stream.read_bytes(name.data(), n)) {
        io_error_log() << "Reading factory name failed." << std::endl;
        return nullptr;
    }
    AbstractFactory* factory = AbstractFactory::find(name);
    // Pushed even when null, so the nth name read keeps the id n the writer gave it.
    factories_.push_back(factory);
    if (!factory && needed) io_warning_log() << "'" << name << "' factory not found." << std::endl;
    return factory;
}

void BasicRegistry::report_invalid_id(IStream& stream, std::uint32_t id) {
    io_error_log() << "Invalid factory id (" << id << ") while loading object. There are " << factories_.size()
                   << " factories loaded at the time." << std::endl;
    InvalidFactoryIdError info(id, factories_.size());
    stream.setstate(Stream::failbit, &info);
}

std::uint32_t BasicRegistry::id_of(std::string_view name, bool& known) const {
    auto it = factory_names_.find(std::string(name));
    known = it != factory_names_.end();
    // An unknown name is told the id it will get once added: after three names, 4.
    return known ? it->second : name_count_ + 1;
}

void BasicRegistry::add_name(std::string_view name, std::uint32_t id) {
    // Counts only names new to the table, so a name written again in full keeps its id and the
    // count.
    if (factory_names_.emplace(std::string(name), id).second) ++name_count_;
}

// zero_first puts the 0 marker before the id, the layout Registry1 uses for a known name.
bool BasicRegistry::write_known_id(OStream& stream, std::uint32_t id, bool zero_first) {
    if (zero_first) stream << std::uint32_t(0);
    stream << id;
    if (!stream.good()) {
        io_error_log() << "Failed to write factory id." << std::endl;
        return false;
    }
    return true;
}

bool BasicRegistry::write_new_name(OStream& stream, std::string_view name, std::uint32_t id, bool zero_first,
                                   const ThrowLocation& where) {
    if (name.empty()) report_and_throw(where, Exception("Invalid attempt to store empty factory name."));
    if (name.size() > max_name_length) {
        // The reader refuses such a name: refuse it here, with its words.
        io_error_log() << "Invalid factory name length (" << name.size() << ")." << std::endl;
        // Lengths past 32 bits are clamped so the error info can hold them.
        InvalidFactoryNameLengthError info(static_cast<std::uint32_t>(
            name.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : name.size()));
        stream.setstate(Stream::failbit, &info);
        return false;
    }
    if (zero_first) stream << std::uint32_t(0);
    stream << static_cast<std::uint32_t>(name.size());
    if (stream.good()) stream.write(name.data(), name.size());
    if (!stream.good()) {
        io_error_log() << "Failed to write factory name." << std::endl;
        return false;
    }
    // The name is numbered only once fully written, so a failed write leaves its id for the next
    // attempt.
    add_name(name, id);
    return true;
}

// Registry2 layout: a known name is its nonzero id alone; a new one, or any name when the stream
// wants names in full, is 0, then the 32-bit length and the bytes.
bool Registry2::write_factory(OStream& stream, std::string_view name) {
    bool known = false;
    const std::uint32_t id = id_of(name, known);
    if (known && !stream.type_names_in_full()) return write_known_id(stream, id, false);
    return write_new_name(stream, name, id, true,
                          ThrowLocation{"orvek/Registry2", 62, "orvek::io::Registry2::write_factory"});
}

AbstractFactory* Registry2::read_factory(IStream& stream, bool needed) {
    std::uint32_t id = 0;
    stream >> id;
    if (!stream.good()) return nullptr;
    if (id != 0) {
        // Ids run 1 through the count of factories read so far; a larger one fails the stream.
        if (id > factory_count()) {
            report_invalid_id(stream, id);
            return nullptr;
        }
        return factory_at(id);
    }
    std::uint32_t n = 0;
    stream >> n;
    if (!stream.good()) {
        io_error_log() << "Failed to read factory name length." << std::endl;
        return nullptr;
    }
    return read_name(stream, n, needed);
}

// Registry1 layout: a new name is its nonzero length and bytes; a known one is 0 followed by its
// id.
bool Registry1::write_factory(OStream& stream, std::string_view name) {
    bool known = false;
    const std::uint32_t id = id_of(name, known);
    if (known && !stream.type_names_in_full()) return write_known_id(stream, id, true);
    return write_new_name(stream, name, id, false,
                          ThrowLocation{"orvek/Registry1", 62, "orvek::io::Registry1::write_factory"});
}

AbstractFactory* Registry1::read_factory(IStream& stream, bool needed) {
    std::uint32_t n = 0;
    stream >> n;
    if (!stream.good()) return nullptr;
    if (n != 0) return read_name(stream, n, needed);
    std::uint32_t id = 0;
    stream >> id;
    if (!stream.good()) {
        io_error_log() << "Failed to read factory id." << std::endl;
        return nullptr;
    }
    // After the 0 marker, id 0 names nothing, so it fails like one past the count.
    if (id == 0 || id > factory_count()) {
        report_invalid_id(stream, id);
        return nullptr;
    }
    return factory_at(id);
}

}  // namespace orvek::io
