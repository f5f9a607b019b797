// The display's status flags, registers 4029 and 4030: which bit of which register each flag
// is, and what the status window calls it. Without Qt, so that a tool without windows can
// decode the two registers with the same table.
#pragma once

#include <array>
#include <cstdint>

namespace device {

namespace status {

inline constexpr int kRegister1 = 4029;  // the display's own flags, bits 15..8
inline constexpr int kRegister2 = 4030;  // communication flags and slave devices 10..1

struct Flag {
    int reg;             // 4029 or 4030
    std::uint16_t mask;  // the flag's bit
    const char* caption;
};

inline constexpr int kFlagCount = 19;

// In the window's order: the display's eight flags, then the slave devices' eleven, device 10
// first. Bits 7..0 of 4029 and 14..10 of 4030 carry no flag.
inline constexpr std::array<Flag, kFlagCount> kFlags = {{
    {kRegister1, 0x8000, "Modo Servicio"},
    {kRegister1, 0x4000, "Error de EEPROM - Se recuperan valores de fábrica"},
    {kRegister1, 0x2000, "Error en parámetros de RTC."},
    {kRegister1, 0x1000, "El horario de verano / invierno ha sido cambiado"},
    {kRegister1, 0x0800, "Fallo en el sensor de luz exterior"},
    {kRegister1, 0x0400, "Fallo de Alimentación"},
    {kRegister1, 0x0200, "Error en la medida linea 1"},
    {kRegister1, 0x0100, "Error en la medida linea 2"},
    {kRegister2, 0x8000, "Hay errores de comunicaciones"},
    {kRegister2, 0x0200, "Error en el dispositivo 10"},
    {kRegister2, 0x0100, "Error en el dispositivo 9"},
    {kRegister2, 0x0080, "Error en el dispositivo 8"},
    {kRegister2, 0x0040, "Error en el dispositivo 7"},
    {kRegister2, 0x0020, "Error en el dispositivo 6"},
    {kRegister2, 0x0010, "Error en el dispositivo 5"},
    {kRegister2, 0x0008, "Error en el dispositivo 4"},
    {kRegister2, 0x0004, "Error en el dispositivo 3"},
    {kRegister2, 0x0002, "Error en el dispositivo 2"},
    {kRegister2, 0x0001, "Error en el dispositivo 1"},
}};

// The two registers as the display holds them (only their low 16 bits count).
struct Registers {
    std::uint32_t status1 = 0;  // 4029
    std::uint32_t status2 = 0;  // 4030
    friend bool operator==(const Registers&, const Registers&) = default;
};

using Marks = std::array<bool, kFlagCount>;

// Whether flag i (index into kFlags) is set in the registers.
bool IsSet(const Registers& registers, int i);
// Every flag's state, in the order of kFlags.
Marks Decode(const Registers& registers);
// The registers that carry exactly the marked flags; the bits without a flag are 0.
Registers Encode(const Marks& marks);
// The mask of slave device n (1..10) in 4030: bit n - 1.
std::uint16_t SlaveDeviceMask(int n);

}  // namespace status

}  // namespace device
