#include "cli/BackupFile.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Fields.h"

using namespace device;

namespace cli {

namespace {

using Json = nlohmann::ordered_json;
using Registers = std::vector<std::uint32_t>;
constexpr const char* kFormat = kBackupFormat;
constexpr int kVersion = kBackupVersion;

}  // namespace

bool LoadFile(const std::string& file, Loaded& loaded, std::string& why) {
    std::ifstream in(file);
    if (!in) {
        why = "cannot read " + file;
        return false;
    }
    Json json;
    try {
        json = Json::parse(in);
    } catch (const Json::exception& e) {
        why = file + " is no JSON file: " + e.what();
        return false;
    }
    const Json version = json.is_object() ? json.value("version", Json()) : Json();
    if (!json.is_object() || json.value("format", "") != kFormat || !version.is_number_unsigned() ||
        version.get<std::uint64_t>() < 1) {
        why = file + " is no backup of this tool (format \"" + kFormat + "\", version " +
              std::to_string(kVersion) + ")";
        return false;
    }
    const Json& stored = json["blocks"];
    if (!stored.is_object()) {
        why = file + " holds no blocks";
        return false;
    }
    for (const auto& [key, ignored] : stored.items()) {
        const device::Block* known = device::BlockNamed(key);
        if (!known || !KeptInBackup(*known)) loaded.unknown.push_back(key);
    }
    for (const device::Block* kept : ConfigurationBlocks()) {
        const device::Block& block = *kept;
        if (!stored.contains(block.key)) {
            loaded.missing.push_back(block.key);
            continue;
        }
        const Json& b = stored[block.key];
        const Json registers = b.is_object() ? b.value("registers", Json()) : Json();
        if (!b.is_object() || b.value("start", 0) != block.registers.start ||
            !registers.is_array() ||
            registers.size() != static_cast<std::size_t>(block.registers.count)) {
            why = "block \"" + std::string(block.key) + "\" must start at " +
                  std::to_string(block.registers.start) + " and hold " +
                  std::to_string(block.registers.count) + " registers";
            return false;
        }
        const std::uint64_t most =
            RegisterWidth(block.registers.start) == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        Registers values;
        for (std::size_t i = 0; i < registers.size(); ++i) {
            const Json& v = registers[i];
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() > most) {
                why = "block \"" + std::string(block.key) + "\": register " +
                      std::to_string(block.registers.start + static_cast<int>(i)) + " holds " +
                      v.dump() + ", not 0 .. " + std::to_string(most);
                return false;
            }
            values.push_back(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
        }
        loaded.blocks[block.key] = values;
    }
    return true;
}

void ReportGaps(const char* command, const Loaded& loaded, std::ostream& err) {
    for (const std::string& key : loaded.missing)
        err << "ht527x-cli " << command << ": block \"" << key
            << "\" is not in the file: left alone\n";
    for (const std::string& key : loaded.unknown)
        err << "ht527x-cli " << command << ": block \"" << key
            << "\" is not known to this program: ignored\n";
}

}  // namespace cli
