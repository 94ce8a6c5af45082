#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "common/json_read.hpp"

namespace qm {

// What a key given twice in a record's object form means.
enum class DuplicateKeys {
    // The last occurrence counts and the earlier ones are never looked at. The
    // object's keys are walked in ascending byte order, so when several values
    // are bad the smallest key is the one named. (Command arguments, SpawnOpts.)
    LastWins,
    // Members are walked in document order and a field given a second time
    // fails with "duplicate field `<key>`" when it is met. Repeated keys that
    // are not fields are ignored like any unknown key. (Remote records.)
    Reject,
};

// Reads one record from its object form (named fields, unknown keys ignored
// without looking at their values) or its array form (the fields' values in
// declaration order). Fields are declared in that order, each bound to the
// variable that receives it:
//
//   ReadResult<AliasOpt> read_alias_opt(const JsonValue& v) {
//       AliasOpt a;
//       return RecordReader("AliasOpt", DuplicateKeys::LastWins)
//           .required("name", a.name, read_text)
//           .required("command", a.command, read_text)
//           .read(v, a);
//   }
//
// Field kinds:
//   required   must be present (object) / have its position (array); null
//              goes to the reader like any other value.
//   optional   absent or null: std::nullopt; in the array form its position
//              must still be there (holding null or a value).
//   defaulted  absent: the variable keeps its value; null goes to the reader.
//   .trailing() after a field: it may be left off the end of the array form.
//
// Failures, the first one met ending the reading:
//   not an object or array   invalid type: <found>, expected struct <name>
//   a value refused          the field reader's text
//   required key missing     missing field `<key>` (first in declaration order)
//   key given twice (Reject) duplicate field `<key>`
//   array too short          invalid length <n>, expected struct <name> with <fields> elements
//   array too long           invalid length <n>, expected fewer elements in array
class RecordReader {
public:
    RecordReader(std::string_view name, DuplicateKeys duplicates);

    template <class T, JsonReader R>
    RecordReader& required(std::string_view key, T& out, R reader) {
        fields_.push_back(Field{std::string(key), Presence::Required, false,
                                [&out, reader](const JsonValue& v) mutable { return assign(out, reader(v)); },
                                {}});
        return *this;
    }

    template <class T, JsonReader R>
    RecordReader& optional(std::string_view key, std::optional<T>& out, R reader) {
        fields_.push_back(Field{std::string(key), Presence::Optional, false,
                                [&out, reader](const JsonValue& v) mutable -> std::optional<ReadError> {
                                    if (v.is_null()) {
                                        out.reset();
                                        return std::nullopt;
                                    }
                                    return assign(out, reader(v));
                                },
                                [&out] { out.reset(); }});
        return *this;
    }

    template <class T, JsonReader R>
    RecordReader& defaulted(std::string_view key, T& out, R reader) {
        fields_.push_back(Field{std::string(key), Presence::Defaulted, false,
                                [&out, reader](const JsonValue& v) mutable { return assign(out, reader(v)); },
                                [] {}});
        return *this;
    }

    // The field declared last may be left off the end of the array form.
    RecordReader& trailing();

    // Reads `v` into the bound variables.
    ReadResult<Unit> read(const JsonValue& v);
    // Reads `v` and gives `record` (the variable the fields are bound into).
    template <class T>
    ReadResult<T> read(const JsonValue& v, T& record) {
        if (auto r = read(v); !r) return r.error();
        return std::move(record);
    }
    // The two forms on their own, for messages that carry a tag beside the
    // fields: the object's members (a tag key is simply not a field), or the
    // array elements after the tag.
    ReadResult<Unit> read_object(const JsonValue::Object& members);
    ReadResult<Unit> read_elements(std::span<const JsonValue> elements);

private:
    enum class Presence { Required, Optional, Defaulted };
    struct Field {
        std::string key;
        Presence presence;
        bool trailing;
        std::function<std::optional<ReadError>(const JsonValue&)> read;
        std::function<void()> absent;  // empty for required fields
    };

    template <class T, class U>
    static std::optional<ReadError> assign(T& out, ReadResult<U>&& r) {
        if (!r) return r.error();
        out = std::move(*r);
        return std::nullopt;
    }

    Field* field(std::string_view key);
    std::optional<ReadError> finish(const std::vector<bool>& seen);

    std::string name_;
    DuplicateKeys duplicates_;
    std::vector<Field> fields_;
};

}  // namespace qm
