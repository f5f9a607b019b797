// A backup file as the companion reads it back: the format's name and version, and the
// loading that checks every block for its size and register widths before anything is sent.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/Map.h"

namespace cli {

inline constexpr const char* kBackupFormat = "ht527x-cli backup";
inline constexpr int kBackupVersion = 1;

// A backup file as loaded: the blocks it holds, each checked for its size and register
// widths, and what it lacks or holds beyond what this program knows.
struct Loaded {
    std::map<std::string, std::vector<std::uint32_t>> blocks;
    std::vector<std::string> missing;  // blocks of the display the file does not hold
    std::vector<std::string> unknown;  // blocks in the file this program does not know
    bool Has(const device::Block& block) const { return blocks.count(block.key) != 0; }
};

// Loads a backup file; an explanation in `why` for a file that is none. A file lacking a block
// (written before the display had it) or holding one this program does not know (written by a
// later one) still loads: the caller says what it leaves alone.
bool LoadFile(const std::string& file, Loaded& loaded, std::string& why);

// Reads a JSON file of the companion's (`kind`: "a backup file", "a fleet file") with the care a
// backup gets: a regular file only, at most 1 MB, its syntax, depth and duplicate keys looked
// over before anything is built. The reason, naming the file, in `why`.
bool ReadJsonFile(const std::string& file, const std::string& kind, nlohmann::ordered_json& json,
                  std::string& why);

// Says on `err` what of the file a command leaves alone.
void ReportGaps(const char* command, const Loaded& loaded, std::ostream& err);

}  // namespace cli
