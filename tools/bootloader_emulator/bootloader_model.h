#pragma once
// The STM32 system bootloader (USART protocol) as a byte-fed state machine with a flash
// model, written from ST's protocol description on its own: it shares no code with the
// programmer's protocol module, so a framing or checksum fault in either shows up as a
// refused exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bootemu {

inline constexpr std::uint8_t kSync = 0x7F;
inline constexpr std::uint8_t kAck = 0x79;
inline constexpr std::uint8_t kNack = 0x1F;

// Faults a test can switch on.
struct Faults {
    bool silent = false;                       // swallow everything, answer nothing
    std::optional<std::uint8_t> nack_command;  // answer NACK to this command ...
    int nack_stage = 0;                        // ... at its first (0), second (1) or third (2) reply
    std::optional<std::uint8_t> stray_byte_after_reset;  // a glitch byte sent right after each reset
    std::optional<std::uint32_t> stuck_address;          // a flash byte with stuck bits ...
    std::uint8_t stuck_mask = 0x01;                      // ... these bits ...
    bool stuck_high = true;                              // ... always read 1 (else always 0)
    bool read_protected = false;  // readout protection: memory commands refused until unprotected
};

struct Config {
    std::uint32_t flash_base = 0x08000000u;
    std::uint32_t flash_size = 1024 * 1024;
    // Where system memory holds the flash size in KiB (two bytes, low first), readable with Read
    // Memory as on the STM32F4 the product ID names; none: the read is refused (a bootloader
    // that tells nothing of its flash).
    std::optional<std::uint32_t> flash_size_register = 0x1FFF7A22u;
    std::uint32_t page_size = 2048;    // for erases of a page list
    std::uint8_t initial_fill = 0xFF;  // what the flash holds before the first erase
    std::uint8_t version = 0x31;
    std::vector<std::uint8_t> product_id = {0x04, 0x13};
    Faults faults;
};

// Counts of what the host asked for, for tests.
struct Statistics {
    int syncs = 0;
    int resets = 0;
    int mass_erases = 0;
    int writes = 0;
    int reads = 0;         // of flash
    int system_reads = 0;  // of the flash size register
    int nacks = 0;
    std::vector<std::uint8_t> commands;  // every command code accepted, in order
};

class BootloaderModel {
public:
    explicit BootloaderModel(Config config = {});

    // One byte from the host; the bytes the bootloader answers with (often none).
    std::vector<std::uint8_t> Feed(std::uint8_t byte);
    // A reset of the microcontroller: back to waiting for SYNC. Returns the glitch byte when
    // that fault is on.
    std::vector<std::uint8_t> Reset();

    bool Synced() const { return state != State::wait_sync; }
    // Waiting for SYNC or for a command, with no frame begun: what a host that leaves between
    // two exchanges leaves behind.
    bool BetweenCommands() const {
        return (state == State::wait_sync || state == State::wait_command) && frame.empty();
    }
    // Whether `count` bytes from `address` may be read (flash, or the flash size register).
    bool Readable(std::uint64_t address, std::uint64_t count) const;
    std::uint8_t FlashByte(std::uint32_t address) const;  // 0xFF outside the flash
    std::vector<std::uint8_t> FlashRange(std::uint32_t address, std::size_t count) const;
    const Statistics& Stats() const { return stats; }
    Faults& faults() { return config.faults; }
    const Config& configuration() const { return config; }

private:
    enum class State {
        wait_sync,
        wait_command,
        wait_complement,
        read_address,
        read_count,
        write_address,
        write_data,
        erase_head,
        erase_body,
    };

    std::vector<std::uint8_t> Dispatch(std::uint8_t command);
    std::vector<std::uint8_t> Refuse();
    bool NackHere(int stage) const;
    bool InFlash(std::uint64_t address, std::uint64_t count) const;
    void Program(std::uint32_t address, const std::vector<std::uint8_t>& data);
    void EraseAll();
    bool ErasePage(std::uint16_t page);

    Config config;
    std::vector<std::uint8_t> flash;
    State state = State::wait_sync;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> frame;  // the bytes of the frame being received
    std::uint32_t address = 0;
    std::size_t expected = 0;
    Statistics stats;
};

}  // namespace bootemu
