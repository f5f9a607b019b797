// A backup file's loading on arbitrary bytes: whatever the file holds, LoadFile either refuses
// it with a reason that names the file, or gives every block the companion keeps, each whole
// and within its registers' widths or said to be missing; what loads then goes through the
// restore's value checks and the diff's decoding.
//
// Input: the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/BackupFile.h"
#include "cli/Fields.h"

namespace fs = std::filesystem;

namespace {

// The file each input is written to, removed at exit. In memory where the system has a place
// for that: a file system's journal would cost more than the loading.
class File {
  public:
    File() {
        const fs::path folder =
            fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        path = (folder / ("ht527x-fuzz-backup-" + std::to_string(getpid()) + ".json")).string();
    }
    ~File() { fs::remove(path); }
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const File temporary;
    const std::string& file = temporary.path;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    cli::Loaded loaded;
    std::string why;
    if (!cli::LoadFile(file, loaded, why)) {
        if (why.find(file) == std::string::npos) __builtin_trap();
        return 0;
    }
    if (loaded.blocks.size() + loaded.missing.size() != cli::ConfigurationBlocks().size())
        __builtin_trap();
    for (const auto& [key, registers] : loaded.blocks) {
        const device::Block* block = device::BlockNamed(key);
        if (!block || !cli::KeptInBackup(*block) ||
            registers.size() != static_cast<std::size_t>(block->registers.count))
            __builtin_trap();
        if (device::RegisterWidth(block->registers.start) == 2)
            for (const std::uint32_t value : registers)
                if (value > 0xFFFF) __builtin_trap();
        cli::Check(*block, registers);
        cli::Decode(*block, registers);
    }
    return 0;
}
