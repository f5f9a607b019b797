// The display described once: every block of its register map, and every field of every
// block with its name in words, its register, its encoding, the values a window stores, the
// values a display may hold (and a restore accepts), and its factory value.
//
// The two ranges differ on purpose. A window refuses a time-out of 0 ms, yet a display holds 0
// until its master line is first set, and a window shows an empty list selection that it
// sends back as 65535; a slave record that is not polled may hold anything at all. A restore
// takes back what a display held, so it checks against the held range.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/Registers.h"

namespace device {

// A list register that a window showed without a selection went out as -1, which the display
// holds as 65535.
inline constexpr std::uint32_t kNoSelection = 0xFFFF;

enum class BlockKind {
    Configuration,  // backed up and restored
    Calibration,    // backed up; restored only when asked: it belongs to one display's inputs
    Serial,         // the display's own line: restored only when asked, and last
    Clock,          // runs on its own: never backed up
    Status,         // flags the display raises: never backed up
};

// How a register's value reads.
enum class Encoding {
    Number,         // a plain number
    Tenths,         // units of 100 ms, read as milliseconds ("1000 ms")
    Seconds,        // "5 s"
    HourMinute,     // hour x 100 + minute ("06:30")
    Framing,        // a framing code, by its name (8n2)
    SpeedCode,      // a code of the display's ten speeds, by its speed (9600)
    Item,           // a position in a list, the item in quotes ("\"float 0.0\"")
    PlainItem,      // the same without quotes (03)
    ShownRegister,  // a measured value the line shows: 7500 + the value
    OnOff,          // 0 off, else on
    Float,          // a 32-bit float as the lines window writes it (0.100000001490116)
    ExactFloat,     // a 32-bit float in the shortest text that reads back exactly
    SlaveAddress,   // a slave's address; 0: not polled
    Year,           // the clock's year as the register holds it
    MonthDay,       // month x 100 + day, a date with the year beside it
    FlagBits,       // status flags, one a bit
};

// Values from low to high; an empty selection (65535) too when noneAllowed.
struct Range {
    std::uint32_t low = 0;
    std::uint32_t high = 0xFFFF;
    bool noneAllowed = false;
    bool Contains(std::uint32_t v) const {
        return (v >= low && v <= high) || (noneAllowed && v == kNoSelection);
    }
};

struct Field {
    std::string name;  // "day brightness", "line 1 digits", "device 3 period"
    int reg;
    Encoding encoding;
    std::span<const char* const> items;  // the list of Item, PlainItem and Framing
    const char* codeName = nullptr;      // what a refusal calls the list's codes: "format"
    Range window;                        // what a window stores
    Range held;                          // what a display may hold; a restore accepts it
    std::uint32_t factory = 0;
    // When not 0: the field is checked only while this register (a slave record's address)
    // is not 0; a slave the display does not poll keeps whatever its record holds.
    int activeWith = 0;
};

struct Block {
    std::string key;  // its name in a backup file and in messages: "brightness"
    RegisterBlock registers;
    const char* window;  // the window that reads and writes it: "TForm6"
    BlockKind kind;
    // The registers a write sends, as runs within the block (the coefficients skip 7645 and
    // 7646, which carry nothing the tool uses).
    std::vector<RegisterBlock> writes;
    std::vector<Field> fields;
};

// Every block of the register map: first those a backup keeps, in the order a restore writes
// them (the serial block last), then the clock and the status flags.
const std::vector<Block>& Blocks();
// The block that starts at `start`, or the one with that key; nullptr when there is none.
const Block* BlockStartingAt(int start);
const Block* BlockNamed(const std::string& key);
// The field of register r; nullptr for a register no field shows.
const Field* FieldOf(int r);
// The block whose registers include r; nullptr for a register outside every block.
const Block* BlockHolding(int r);

// A register's value: the caller's view of the registers (a block read, a request's values
// over a display's own).
using RegisterView = std::function<std::uint32_t(int)>;

// The field's value in words, as a backup and a diff show it.
std::string FieldText(const Field& field, const RegisterView& at);
// The register value whose words (FieldText) are `text`: "80", "1000 ms", "06:30", "03-17",
// "\"float 0.0\"", "8n2", "9600", "7501", "on", "0 (not polled)", "none", "unknown 7". False when
// the text is none of the field's. A float's text is read as the nearest single; "nan" and
// "inf" are read too. Numbers are read by their value ("080" is 80).
bool FieldValueOf(const Field& field, std::string_view text, std::uint32_t& value);
// A field and its value in words: "day brightness", "80".
struct FieldValue {
    std::string name;
    std::string text;
};
// The block's fields whose register lies among `values` (one a register, from register
// `first`), in words; a register beside a field's own that `values` does not hold reads 0.
// A backup, a diff and a trace of frames all read fields through this.
std::vector<FieldValue> Decode(const Block& block, int first,
                               std::span<const std::uint32_t> values);

// Why a display cannot hold the field's value, in words naming the field ("day brightness:
// 101 is not 0 .. 100"); empty when it can.
std::string Refusal(const Field& field, const RegisterView& at);
// The first refusal among the block's fields; empty when the display can hold them all.
std::string Refusal(const Block& block, const RegisterView& at);
// Whether the display can take register r's value as `at` has it (a register no field
// describes takes anything).
bool Holdable(int r, const RegisterView& at);

// Whether a window stores `value` into register r: within its field's window range (a value
// that is no 32-bit register value, negative for instance, never). The windows' own checks of
// what the operator typed are these.
bool WindowStores(int r, std::int64_t value);

// The factory value of register r (0 for one no field describes).
std::uint32_t FactoryValue(int r);

}  // namespace device
