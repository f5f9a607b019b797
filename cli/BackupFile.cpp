#include "cli/BackupFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string_view>

#include "cli/Fields.h"
#include "platform/Files.h"

using namespace device;

namespace cli {

namespace {

using Json = nlohmann::ordered_json;
using Registers = std::vector<std::uint32_t>;
constexpr const char* kFormat = kBackupFormat;
constexpr int kVersion = kBackupVersion;

// A backup is about 10 KB: a file over 1 MB is none, and is refused before it is read.
constexpr std::size_t kMostBytes = 1024 * 1024;
// A backup nests 4 deep (the file, its blocks, a block, a block's registers or fields); twice
// that leaves a later version room, and nothing deeper is ever built.
constexpr std::size_t kMostDepth = 8;

// A text from the file as a message quotes it: escaped as JSON writes it, a long one cut.
std::string Quoted(std::string_view text) {
    constexpr std::size_t kMostShown = 60;
    std::string quoted = Json(std::string(text.substr(0, kMostShown)))
                             .dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kMostShown) quoted.insert(quoted.size() - 1, "...");
    return quoted;
}

// A value from the file as a message shows it: a number or word as written, a text quoted, a
// list or object by what it is.
std::string Shown(const Json& value) {
    if (value.is_array()) return "a list of " + std::to_string(value.size());
    if (value.is_object()) return "an object";
    if (value.is_string()) return Quoted(value.get_ref<const std::string&>());
    return value.dump();
}

// "`name` must be `wanted`, not 5", or that it is missing.
std::string Wrong(const std::string& name, const std::string& wanted, const Json* value) {
    if (!value) return name + " is missing (it must be " + wanted + ")";
    return name + " must be " + wanted + ", not " + Shown(*value);
}

const Json* Member(const Json& object, const std::string& key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A whole number within 0 .. most; JSON's 1.0, "1" or true are none.
bool Whole(const Json* value, std::uint64_t most) {
    return value && value->is_number_unsigned() && value->get<std::uint64_t>() <= most;
}

std::string TooLarge(const std::string& file, const std::string& kind) {
    return file + " is over 1 MB: too large for " + kind;
}

// The file's whole text; false, with the reason in `why`, for anything but a regular file of
// at most kMostBytes. Nothing else is opened (a device may act on an open, a pipe would wait),
// nor is more read than that.
bool ReadWhole(const std::string& file, std::string& text, std::string& why,
               const std::string& kind) {
    platform::FileRefusal refusal;
    if (platform::ReadRegularFile(file, kMostBytes, text, refusal)) return true;
    switch (refusal.kind) {
        case platform::FileRefusal::NotRegular:
            why = file + " is " + refusal.what + ", not " + kind;
            break;
        case platform::FileRefusal::TooLarge:
            why = TooLarge(file, kind);
            break;
        default:
            why = "cannot read " + file + ": " + refusal.what;
            break;
    }
    return false;
}

// Looks the file's text over as JSON without building anything: its syntax, that it nests no
// deeper than kMostDepth and that no object holds a key twice. Needs no recursion, however
// deep the text.
class Screen final : public nlohmann::json_sax<Json> {
  public:
    std::string problem;  // after a refusal: what is wrong, and where

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& key) override {
        Level& level = open_.back();
        if (!level.keys.insert(key).second) {
            const std::size_t outer = open_.size() - 1;
            problem = "holds the key " + Quoted(key) + " twice " +
                      (outer == 0 ? "at its top level" : "in " + Path(outer));
            return false;
        }
        level.current = key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) override {
        // "[json.exception.parse_error.101] parse error at line 1, ...": the words only.
        const std::string_view what = e.what();
        const std::size_t words = what.find("] ");
        problem = "is no JSON file: " +
                  std::string(words == std::string_view::npos ? what : what.substr(words + 2));
        return false;
    }

  private:
    struct Level {
        bool object = false;
        std::set<std::string> keys;  // an object's keys so far
        std::string current;         // an object's key being read
        std::size_t index = 0;       // a list's entry being read
    };

    bool Value() {
        if (!open_.empty() && !open_.back().object) ++open_.back().index;
        return true;
    }
    bool Open(bool object) {
        if (open_.size() == kMostDepth) {
            problem = "nests deeper than a backup (over " + std::to_string(kMostDepth) +
                      " levels) at " + Path(open_.size());
            return false;
        }
        open_.push_back({object, {}, {}, 0});
        return true;
    }
    bool Close() {
        open_.pop_back();
        return Value();
    }
    // The path to the value the first `levels` levels are reading, as
    // "blocks"."brightness"."registers"[0].
    std::string Path(std::size_t levels) const {
        std::string path;
        for (std::size_t i = 0; i < levels; ++i)
            path += open_[i].object ? (i == 0 ? "" : ".") + Quoted(open_[i].current)
                                    : "[" + std::to_string(open_[i].index) + "]";
        return path;
    }

    std::vector<Level> open_;
};

// The file's text as JSON; false, with the reason in `why`, for text that is none or that no
// backup could be.
bool Parse(const std::string& file, const std::string& text, Json& json, std::string& why) {
    Screen screen;
    if (!Json::sax_parse(text, &screen)) {
        why = file + " " + screen.problem;
        return false;
    }
    json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        why = file + " is no JSON file";
        return false;
    }
    return true;
}

// The block's fields as the file writes them in words, each one of the block's and a text (a
// number is taken as its digits); false, with the reason, for anything else.
bool Words(const device::Block& block, const Json& fields, const std::string& where,
           std::map<const device::Field*, std::string>& words, std::string& why) {
    if (!fields.is_object()) {
        why = where + ": " + Wrong("\"fields\"", "an object of the block's fields in words", &fields);
        return false;
    }
    for (const auto& item : fields.items()) {
        const std::string& name = item.key();
        const Json& value = item.value();
        const auto field = std::find_if(block.fields.begin(), block.fields.end(),
                                        [&](const device::Field& f) { return f.name == name; });
        if (field == block.fields.end()) {
            why = where + ": " + Quoted(name) + " is no field of the block";
            return false;
        }
        if (value.is_string())
            words[&*field] = value.get<std::string>();
        else if (value.is_number_unsigned())
            words[&*field] = value.dump();
        else {
            why = where + ": " + Wrong("field " + Quoted(name), "its value in words", &value);
            return false;
        }
    }
    return true;
}

// The register a field's words stand for; false, with the reason, when they stand for none.
bool ValueOfWords(const device::Field& field, const std::string& text, const std::string& where,
                  std::uint32_t& value, std::string& why) {
    if (device::FieldValueOf(field, text, value)) return true;
    why = where + ": field " + Quoted(field.name) + ": " + Quoted(text) + " is no value of it";
    return false;
}

// A block given only in words: every field is needed, each as its window would take it; the
// registers no field shows get their factory values.
bool Encoded(const device::Block& block, const std::map<const device::Field*, std::string>& words,
             const std::string& where, Registers& values, std::string& why) {
    values.clear();
    for (int r = block.registers.start; r < block.registers.End(); ++r)
        values.push_back(device::FactoryValue(r));
    for (const device::Field& field : block.fields) {
        const auto given = words.find(&field);
        if (given == words.end()) {
            why = where + ": field " + Quoted(field.name) +
                  " is missing (a block without \"registers\" needs every field in words)";
            return false;
        }
        std::uint32_t value = 0;
        if (!ValueOfWords(field, given->second, where, value, why)) return false;
        values[static_cast<std::size_t>(field.reg - block.registers.start)] = value;
    }
    const auto at = [&](int r) { return values[static_cast<std::size_t>(r - block.registers.start)]; };
    for (const device::Field& field : block.fields) {
        // A slave the display does not poll keeps whatever its record holds, as in its window.
        if (field.activeWith != 0 && at(field.activeWith) == 0) continue;
        if (!device::WindowStores(field.reg, at(field.reg))) {
            why = where + ": field " + Quoted(field.name) + ": " + Quoted(words.at(&field)) +
                  " is not a value its window takes";
            return false;
        }
    }
    return true;
}

// Words and registers given side by side must say the same: a number by its value, a float by
// its value (a non-finite one by its text). The words an operator edited would otherwise be
// silently ignored for the registers.
bool Agree(const device::Block& block, const std::map<const device::Field*, std::string>& words,
           const Registers& values, const std::string& where, std::string& why) {
    const int first = block.registers.start;
    const auto in = [&](const Registers& v) {
        return [&v, first](int r) -> std::uint32_t {
            const int at = r - first;
            return at >= 0 && at < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(at)] : 0;
        };
    };
    for (const auto& [field, text] : words) {
        std::uint32_t value = 0;
        if (!ValueOfWords(*field, text, where, value, why)) return false;
        Registers fromWords = values;
        fromWords[static_cast<std::size_t>(field->reg - first)] = value;
        const std::string held = device::FieldText(*field, in(values));
        if (device::FieldText(*field, in(fromWords)) == held) continue;
        why = where + ": field " + Quoted(field->name) + " is " + Quoted(text) +
              " in words but " + Quoted(held) + " in \"registers\" (register " +
              std::to_string(field->reg) + " holds " +
              std::to_string(values[static_cast<std::size_t>(field->reg - first)]) +
              "); make them agree, or leave one of them out";
        return false;
    }
    return true;
}

}  // namespace

bool ReadJsonFile(const std::string& file, const std::string& kind, nlohmann::ordered_json& json,
                  std::string& why) {
    std::string text;
    return ReadWhole(file, text, why, kind) && Parse(file, text, json, why);
}

bool LoadFile(const std::string& file, Loaded& loaded, std::string& why) {
    Json json;
    if (!ReadJsonFile(file, "a backup file", json, why)) return false;
    if (!json.is_object() || !Member(json, "format") || *Member(json, "format") != kFormat) {
        why = file + " is no backup of this tool (format \"" + kFormat + "\", version " +
              std::to_string(kVersion) + ")";
        return false;
    }
    const Json* version = Member(json, "version");
    if (!Whole(version, UINT64_MAX) || version->get<std::uint64_t>() < 1) {
        why = file + ": " + Wrong("\"version\"", "a whole number from 1", version);
        return false;
    }
    const Json* stored = Member(json, "blocks");
    if (!stored) {
        why = file + " holds no blocks";
        return false;
    }
    if (!stored->is_object()) {
        why = file + ": " + Wrong("\"blocks\"", "an object of blocks", stored);
        return false;
    }
    for (const auto& [key, ignored] : stored->items()) {
        const device::Block* known = device::BlockNamed(key);
        if (!known || !KeptInBackup(*known)) loaded.unknown.push_back(key);
    }
    for (const device::Block* kept : ConfigurationBlocks()) {
        const device::Block& block = *kept;
        const Json* b = Member(*stored, block.key);
        if (!b) {
            loaded.missing.push_back(block.key);
            continue;
        }
        const std::string where = file + ": block \"" + block.key + "\"";
        if (!b->is_object()) {
            why = where + " must be an object with \"start\" and \"registers\", not " + Shown(*b);
            return false;
        }
        const Json* registers = Member(*b, "registers");
        const Json* fields = Member(*b, "fields");
        // A block of words alone may leave its start out; registers need it, to be placed.
        const Json* start = Member(*b, "start");
        if ((start || registers || !fields) &&
            (!Whole(start, UINT64_MAX) ||
             start->get<std::uint64_t>() != static_cast<std::uint64_t>(block.registers.start))) {
            why = where + ": " + Wrong("\"start\"", std::to_string(block.registers.start), start);
            return false;
        }
        std::map<const device::Field*, std::string> words;
        if (fields && !Words(block, *fields, where, words, why)) return false;
        if (!registers && fields) {
            // Only the words: the registers are made from them, as the block's window would.
            Registers values;
            if (!Encoded(block, words, where, values, why)) return false;
            loaded.blocks[block.key] = values;
            continue;
        }
        if (!registers || !registers->is_array() ||
            registers->size() != static_cast<std::size_t>(block.registers.count)) {
            why =
                where + ": " +
                Wrong("\"registers\"",
                      "a list of " + std::to_string(block.registers.count) + " values", registers);
            return false;
        }
        const std::uint64_t most =
            RegisterWidth(block.registers.start) == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        Registers values;
        for (std::size_t i = 0; i < registers->size(); ++i) {
            const Json& v = (*registers)[i];
            if (!Whole(&v, most)) {
                why = where + ": register " +
                      std::to_string(block.registers.start + static_cast<int>(i)) + " holds " +
                      Shown(v) + ", not 0 .. " + std::to_string(most);
                return false;
            }
            values.push_back(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
        }
        if (!Agree(block, words, values, where, why)) return false;
        loaded.blocks[block.key] = values;
    }
    return true;
}

void ReportGaps(const char* command, const Loaded& loaded, std::ostream& err) {
    for (const std::string& key : loaded.missing)
        err << "ht527x-cli " << command << ": block \"" << key
            << "\" is not in the file: left alone\n";
    // A name from the file is shown escaped: it may hold anything.
    for (const std::string& key : loaded.unknown)
        err << "ht527x-cli " << command << ": block " << Quoted(key)
            << " is not known to this program: ignored\n";
}

}  // namespace cli
