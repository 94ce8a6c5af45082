/*
 * Fills bound variables from a JSON object or array by walking a table of declared fields. read
 * picks the form; either path calls a field's read callback for a value that is present and its
 * absent callback for one that may be left out. The first error ends the walk, and variables
 * assigned before it keep their new values. The callbacks refer to the bound variables, which must
 * still be alive when reading starts.
 */
#include "common/json_record.hpp"

#include <algorithm>

namespace qm {

RecordReader::RecordReader(std::string_view name, DuplicateKeys duplicates)
    : name_(name), duplicates_(duplicates) {}

RecordReader& RecordReader::trailing() {
    // Marks the latest declared field, so the call must directly follow that field; with no fields
    // it does nothing.
    if (!fields_.empty()) fields_.back().trailing = true;
    return *this;
}

RecordReader::Field* RecordReader::field(std::string_view key) {
    for (Field& f : fields_) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

ReadResult<Unit> RecordReader::read(const JsonValue& v) {
    if (v.is_object()) return read_object(v.as_object());
    if (v.is_array()) return read_elements(v.as_array());
    return invalid_type(v, "struct " + name_);
}

ReadResult<Unit> RecordReader::read_object(const JsonValue::Object& members) {
    std::vector<bool> seen(fields_.size(), false);
    auto visit = [&](const JsonMember& m) -> std::optional<ReadError> {
        Field* f = field(m.key);
        if (!f) return std::nullopt;
        // The pointer's offset is the field's position, valid because fields_ does not grow during
        // a read.
        auto index = static_cast<std::size_t>(f - fields_.data());
        if (seen[index]) return duplicate_field(f->key);
        seen[index] = true;
        return f->read(m.value);
    };

    if (duplicates_ == DuplicateKeys::Reject) {
        for (const JsonMember& m : members) {
            if (auto e = visit(m)) return *e;
        }
    } else {
        // Ascending byte order of the keys, one entry per key: the last
        // occurrence (stable_sort keeps document order among equal keys).
        std::vector<const JsonMember*> order;
        order.reserve(members.size());
        for (const JsonMember& m : members) order.push_back(&m);
        std::stable_sort(order.begin(), order.end(),
                         [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Keys b, a, b sort to a, b, b; the first b is skipped because its successor has the
            // same key, so visit sees a and then the later b.
            if (i + 1 < order.size() && order[i + 1]->key == order[i]->key) continue;
            if (auto e = visit(*order[i])) return *e;
        }
    }
    if (auto e = finish(seen)) return *e;
    return Unit{};
}

std::optional<ReadError> RecordReader::finish(const std::vector<bool>& seen) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (seen[i]) continue;
        // Must return before the call below: a required field's absent callback is empty, and
        // calling it would throw.
        if (fields_[i].presence == Presence::Required) return missing_field(fields_[i].key);
        fields_[i].absent();
    }
    return std::nullopt;
}

ReadResult<Unit> RecordReader::read_elements(std::span<const JsonValue> elements) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& f = fields_[i];
        if (i >= elements.size()) {
            // With three fields and only the last one trailing, two elements pass, while one
            // element fails at the second field.
            if (!f.trailing || f.presence == Presence::Required) {
                return invalid_length(elements.size(),
                                      "struct " + name_ + " with " + std::to_string(fields_.size()) + " elements");
            }
            f.absent();
            continue;
        }
        if (auto e = f.read(elements[i])) return *e;
    }
    // Checked last, so a refused element is reported ahead of the excess length.
    if (elements.size() > fields_.size()) return invalid_length(elements.size(), "fewer elements in array");
    return Unit{};
}

}  // namespace qm
