/*
 * Parses a whole document with a recursive-descent reader that moves one cursor, at_, over the
 * text and builds a tree of Value nodes. Parse succeeds only when one value was read and nothing
 * but whitespace follows it. ReadValue dispatches on the first byte to the object, array, string,
 * keyword or number reader; each advances the same cursor and returns false at the first byte that
 * breaks the grammar, and the cursor's position then goes into the error. ReadImageMap checks the
 * parsed tree against the map's form member by member and turns coordinates into integers.
 */
#pragma once

// Reads an image map's JSON (chof=json) back, strictly: the document must be JSON as RFC 8259
// has it (no trailing commas, no leading zeros, no control characters in strings, nothing after
// the value), and of the map's own form, {"chartshape":[{"name":..., "type":"POLY"|"RECT",
// "coords":[integers]}, ...]}, with no other member. For the tests and the fuzzers, which must
// not take the writer's word for it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pollvane::testing {

// Coordinates stay in the document's order; the reader checks neither their count nor their
// pairing into x and y.
struct ReadShape {
    std::string name;
    std::string type;
    std::vector<std::int64_t> coords;
};

// Holds only the text and a cursor, and lives for one Parse call, which is why the constructor is
// private.
class StrictJson {
public:
    // Only the field that belongs to its Kind is filled. A repeated name keeps its last value in
    // members, while memberCount counts every occurrence, and that count is how ReadImageMap
    // rejects duplicates.
    struct Value {
        enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
        std::string text;                // String; Number: as written
        std::vector<Value> items;        // Array
        std::map<std::string, Value> members;  // Object
        std::size_t memberCount = 0;     // as written: a repeated name counts twice
    };

    // The value the whole document holds, or nothing (and `error` says where) when it is no JSON.
    static std::optional<Value> Parse(std::string_view json, std::string* error = nullptr) {
        StrictJson reader(json);
        Value value;
        // The comma operator runs SkipSpace only after ReadValue succeeds, so trailing whitespace
        // is allowed and any other trailing byte fails: "[1] x" stops with at_ at 4, the x, and
        // the error says byte 4.
        if (!reader.ReadValue(value, 0) || (reader.SkipSpace(), reader.at_ != json.size())) {
            if (error) *error = "not JSON at byte " + std::to_string(reader.at_);
            return std::nullopt;
        }
        return value;
    }

private:
    explicit StrictJson(std::string_view json) : json_(json) {}

    // ReadValue refuses any depth above this, and the top value is depth 0, so values sit at
    // depths 0 to 64 and recursion stays bounded on deeply nested input.
    static constexpr int kDeepest = 64;

    // Only the four whitespace bytes JSON allows; a form feed or a vertical tab is not skipped and
    // so fails.
    void SkipSpace() {
        while (at_ < json_.size() && (json_[at_] == ' ' || json_[at_] == '\n' || json_[at_] == '\r' || json_[at_] == '\t')) ++at_;
    }
    // Skips whitespace first, so callers can look for the next structural character wherever the
    // grammar allows space before it.
    bool Take(char c) {
        SkipSpace();
        if (at_ < json_.size() && json_[at_] == c) return ++at_, true;
        return false;
    }
    // No SkipSpace here, because ReadValue has already skipped it. substr stops at the end, so a
    // cut-off "tru" compares unequal. In "truex" the keyword is accepted here, and the x is then
    // rejected by whatever reads next.
    bool TakeWord(std::string_view word) {
        if (json_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // A byte that opens no container, string or keyword goes to ReadNumber, which rejects anything
    // but a digit or a minus.
    bool ReadValue(Value& value, int depth) {
        if (depth > kDeepest) return false;
        SkipSpace();
        if (at_ >= json_.size()) return false;
        const char c = json_[at_];
        if (c == '{') return ReadObject(value, depth);
        if (c == '[') return ReadArray(value, depth);
        // Kind is set first so that the comma expression returns ReadString's result.
        if (c == '"') return value.kind = Value::Kind::String, ReadString(value.text);
        if (c == 't' || c == 'f') return value.kind = Value::Kind::Boolean, TakeWord(c == 't' ? "true" : "false");
        // null keeps the default Kind::Null.
        if (c == 'n') return TakeWord("null");
        return ReadNumber(value);
    }

    // Entered with at_ on '{'. After the first member, each one needs a comma before it, so a
    // trailing comma fails when the loop looks for the next name's quote.
    bool ReadObject(Value& value, int depth) {
        value.kind = Value::Kind::Object;
        ++at_;
        if (Take('}')) return true;
        do {
            SkipSpace();
            std::string name;
            // The quote is checked here because ReadString skips its first byte without looking at
            // it.
            if (at_ >= json_.size() || json_[at_] != '"' || !ReadString(name) || !Take(':')) return false;
            Value member;
            if (!ReadValue(member, depth + 1)) return false;
            // Assignment replaces an earlier member of the same name: {"a":1,"a":2} holds one
            // member with memberCount 2.
            value.members[name] = std::move(member);
            ++value.memberCount;
        } while (Take(','));
        return Take('}');
    }

    // Same steps as ReadObject: [1,] fails because ReadValue finds ']' and ReadNumber rejects it.
    bool ReadArray(Value& value, int depth) {
        value.kind = Value::Kind::Array;
        ++at_;
        if (Take(']')) return true;
        do {
            Value item;
            if (!ReadValue(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
        } while (Take(','));
        return Take(']');
    }

    // Escapes are checked, not decoded: the map's strings are ASCII names.
    bool ReadString(std::string& text) {
        ++at_;
        while (at_ < json_.size()) {
            const auto c = static_cast<unsigned char>(json_[at_++]);
            if (c == '"') return true;
            // A raw control byte inside a string fails; JSON requires it to be escaped.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (at_ >= json_.size()) return false;
                const char escaped = json_[at_++];
                if (escaped == 'u') {
                    // Exactly four hex digits, each checked before at_ moves past it.
                    for (int i = 0; i < 4; ++i, ++at_)
                        if (at_ >= json_.size() || !std::isxdigit(static_cast<unsigned char>(json_[at_]))) return false;
                } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                    return false;
                }
            }
            text += static_cast<char>(c);
        }
        // The text ended before a closing quote.
        return false;
    }

    // Optional minus, then either a single 0 or a digit run, then an optional fraction and an
    // optional exponent, each needing at least one digit. The text is kept as written, e.g.
    // -0.5e+3, so ReadImageMap can recognise whole numbers by their spelling.
    bool ReadNumber(Value& value) {
        const std::size_t start = at_;
        if (at_ < json_.size() && json_[at_] == '-') ++at_;
        if (at_ >= json_.size() || !IsDigit(json_[at_])) return false;
        // A leading 0 ends the integer part, so in 012 only the 0 is read, and the 12 fails at the
        // caller's next check.
        if (json_[at_] == '0') ++at_;
        else while (at_ < json_.size() && IsDigit(json_[at_])) ++at_;
        if (at_ < json_.size() && json_[at_] == '.') {
            ++at_;
            if (at_ >= json_.size() || !IsDigit(json_[at_])) return false;
            while (at_ < json_.size() && IsDigit(json_[at_])) ++at_;
        }
        if (at_ < json_.size() && (json_[at_] == 'e' || json_[at_] == 'E')) {
            ++at_;
            if (at_ < json_.size() && (json_[at_] == '+' || json_[at_] == '-')) ++at_;
            if (at_ >= json_.size() || !IsDigit(json_[at_])) return false;
            while (at_ < json_.size() && IsDigit(json_[at_])) ++at_;
        }
        value.kind = Value::Kind::Number;
        value.text = std::string(json_.substr(start, at_ - start));
        return true;
    }

    // A view of the caller's text, which outlives the reader because the reader lives only inside
    // Parse.
    std::string_view json_;
    // Index of the next unread byte; every reader moves it forward and none moves it back.
    std::size_t at_ = 0;
};

// The map's shapes, or nothing (and `error` says why) when the document is not a map's JSON.
inline std::optional<std::vector<ReadShape>> ReadImageMap(std::string_view json, std::string* error = nullptr) {
    std::string ignored;
    // why refers either to the caller's string or to a local one, so every failure path can assign
    // to it without a check.
    std::string& why = error ? *error : ignored;
    const auto document = StrictJson::Parse(json, &why);
    if (!document) return std::nullopt;
    using Kind = StrictJson::Value::Kind;
    // Records the reason and returns std::nullopt, which converts to the function's empty result.
    const auto fail = [&why](const char* reason) {
        why = reason;
        return std::nullopt;
    };
    // memberCount, not members.size(), so a repeated chartshape fails too.
    if (document->kind != Kind::Object || document->memberCount != 1 || !document->members.count("chartshape"))
        return fail("the document is not one object with chartshape alone");
    const auto& list = document->members.at("chartshape");
    if (list.kind != Kind::Array) return fail("chartshape is not an array");
    std::vector<ReadShape> shapes;
    for (const auto& item : list.items) {
        // Exactly three members as written, and all three names present: an extra member or a
        // repeated name fails either the count or a lookup.
        if (item.kind != Kind::Object || item.memberCount != 3 || !item.members.count("name") || !item.members.count("type") ||
            !item.members.count("coords"))
            return fail("a shape is not an object of name, type and coords");
        const auto& name = item.members.at("name");
        const auto& type = item.members.at("type");
        const auto& coords = item.members.at("coords");
        if (name.kind != Kind::String || type.kind != Kind::String || coords.kind != Kind::Array)
            return fail("a shape's name or type is no string, or its coords no array");
        // Case-sensitive: "poly" fails.
        if (type.text != "POLY" && type.text != "RECT") return fail("a shape's type is neither POLY nor RECT");
        ReadShape shape{name.text, type.text, {}};
        for (const auto& number : coords.items) {
            // Whole numbers are told by spelling alone: no '.', 'e' or 'E', and at most 12
            // characters. For example, -99999999999 passes, and at that length std::stoll stays
            // within int64_t.
            if (number.kind != Kind::Number || number.text.find_first_of(".eE") != std::string::npos || number.text.size() > 12)
                return fail("a coordinate is not a whole number");
            shape.coords.push_back(std::stoll(number.text));
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

}  // namespace pollvane::testing
