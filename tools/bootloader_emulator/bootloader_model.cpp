/*
 * Models the bootloader side of a byte-serial flashing protocol. Feed takes one host byte at a
 * time: first sync, then a command byte and its complement, then per-command frames collected in
 * frame until complete. Dispatch answers the command and sets the next state, and Refuse drops
 * back to waiting for a command. Reads go through FlashByte, which adds the size register and
 * stuck bits; only Program, EraseAll and ErasePage change flash. NackHere applies configured
 * faults at each reply stage, and stats counts what happened.
 */
#include "bootloader_model.h"

#include <algorithm>

namespace bootemu {

namespace {

constexpr std::uint8_t kGet = 0x00;
constexpr std::uint8_t kGetVersion = 0x01;
constexpr std::uint8_t kGetId = 0x02;
constexpr std::uint8_t kReadMemory = 0x11;
constexpr std::uint8_t kWriteMemory = 0x31;
constexpr std::uint8_t kExtendedErase = 0x44;
constexpr std::uint8_t kWriteUnprotect = 0x73;
constexpr std::uint8_t kReadoutUnprotect = 0x92;

// XOR of the first count bytes; for example, address bytes 08 00 00 00 give 08, the checksum the
// host must send fifth.
std::uint8_t XorOf(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < count; ++i)
        x = static_cast<std::uint8_t>(x ^ bytes[i]);
    return x;
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
    for (std::uint8_t b : more)
        out.push_back(b);
}

// Reads the first four bytes, most significant first: 08 00 10 00 gives 0x08001000. The vector
// must hold at least four bytes.
std::uint32_t BigEndian32(const std::vector<std::uint8_t>& b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

BootloaderModel::BootloaderModel(Config config)
    : config(std::move(config)), flash(this->config.flash_size, this->config.initial_fill) {}

std::vector<std::uint8_t> BootloaderModel::Reset() {
    // Drops any half-received frame, so the host must sync again.
    state = State::wait_sync;
    frame.clear();
    ++stats.resets;
    // A silent model never sends the glitch byte either.
    if (config.faults.stray_byte_after_reset && !config.faults.silent)
        return {*config.faults.stray_byte_after_reset};
    return {};
}

bool BootloaderModel::NackHere(int stage) const {
    // True only when the faulted command is the current one and the stage matches. Stage 0 is a
    // command's first reply, 1 its second and 2 its third.
    return config.faults.nack_command && *config.faults.nack_command == command &&
           config.faults.nack_stage == stage;
}

std::vector<std::uint8_t> BootloaderModel::Refuse() {
    // Every refusal, from any state, returns to waiting for a new command with an empty frame.
    ++stats.nacks;
    state = State::wait_command;
    frame.clear();
    return {kNack};
}

bool BootloaderModel::InFlash(std::uint64_t first, std::uint64_t count) const {
    // The sum is done in 64 bits so it cannot wrap: a first address of 0xFFFFFFFF with a count of
    // 2 would wrap to 1 in 32 bits.
    return first >= config.flash_base &&
           first + count <= std::uint64_t{config.flash_base} + config.flash_size;
}

bool BootloaderModel::Readable(std::uint64_t first, std::uint64_t count) const {
    if (InFlash(first, count))
        return true;
    const auto& reg = config.flash_size_register;
    // The size register spans exactly two bytes, reg and reg + 1.
    return reg && first >= *reg && first + count <= std::uint64_t{*reg} + 2;
}

std::uint8_t BootloaderModel::FlashByte(std::uint32_t a) const {
    const auto& reg = config.flash_size_register;
    if (reg && (a == *reg || a == *reg + 1)) {
        // For example, 1 MiB of flash is 1024 KiB, so reg reads 0x00 and reg + 1 reads 0x04, low
        // byte first.
        const std::uint32_t kib = config.flash_size / 1024;
        return static_cast<std::uint8_t>(a == *reg ? kib : kib >> 8);
    }
    // Anything outside flash and the register reads as erased.
    if (!InFlash(a, 1))
        return 0xFF;
    std::uint8_t value = flash[a - config.flash_base];
    const Faults& f = config.faults;
    // Stuck bits apply only when reading, so the stored byte keeps what was programmed: with mask
    // 0x01 held high, a programmed 0x00 reads back as 0x01.
    if (f.stuck_address && *f.stuck_address == a)
        value = f.stuck_high ? static_cast<std::uint8_t>(value | f.stuck_mask)
                             : static_cast<std::uint8_t>(value & ~f.stuck_mask);
    return value;
}

std::vector<std::uint8_t> BootloaderModel::FlashRange(std::uint32_t a, std::size_t count) const {
    std::vector<std::uint8_t> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(FlashByte(static_cast<std::uint32_t>(a + i)));
    return out;
}

// No bounds check here; the write path checks the range with InFlash first. Programming 0x0F over
// 0xF0 leaves 0x00.
void BootloaderModel::Program(std::uint32_t a, const std::vector<std::uint8_t>& data) {
    // Programming can only clear bits; only an erase sets them again.
    for (std::size_t i = 0; i < data.size(); ++i)
        flash[a - config.flash_base + i] &= data[i];
}

void BootloaderModel::EraseAll() {
    std::fill(flash.begin(), flash.end(), std::uint8_t{0xFF});
    ++stats.mass_erases;
}

bool BootloaderModel::ErasePage(std::uint16_t page) {
    // Pages count from flash_base: with 2048-byte pages, page 3 covers offsets 6144 to 8191.
    const std::uint64_t first = std::uint64_t{page} * config.page_size;
    // A page past the end returns false, which refuses the whole erase.
    if (first + config.page_size > flash.size())
        return false;
    std::fill(flash.begin() + static_cast<std::ptrdiff_t>(first),
              flash.begin() + static_cast<std::ptrdiff_t>(first + config.page_size), std::uint8_t{0xFF});
    return true;
}

std::vector<std::uint8_t> BootloaderModel::Dispatch(std::uint8_t code) {
    command = code;
    // Recorded before any fault check, so a refused command still appears in the list.
    stats.commands.push_back(code);
    // Stage 0 is the command's first ACK.
    if (NackHere(0))
        return Refuse();
    const bool protected_memory = config.faults.read_protected;
    frame.clear();
    switch (code) {
        case kGet: {
            const std::vector<std::uint8_t> codes = {
                kGet,         kGetVersion,    kGetId,          kReadMemory,
                kWriteMemory, kExtendedErase, kWriteUnprotect, kReadoutUnprotect};
            // The reply is ACK, the number of codes, the version, the codes, then ACK; eight codes
            // make 12 bytes.
            std::vector<std::uint8_t> out = {kAck, static_cast<std::uint8_t>(codes.size()), config.version};
            Append(out, codes);
            out.push_back(kAck);
            state = State::wait_command;
            return out;
        }
        case kGetVersion:
            state = State::wait_command;
            // The version is followed by two zero bytes.
            return {kAck, config.version, 0x00, 0x00, kAck};
        case kGetId: {
            // The length byte is one less than the ID length, so two ID bytes give 1.
            std::vector<std::uint8_t> out = {kAck, static_cast<std::uint8_t>(config.product_id.size() - 1)};
            Append(out, config.product_id);
            out.push_back(kAck);
            state = State::wait_command;
            return out;
        }
        case kReadMemory:
            // Readout protection refuses the memory commands before their first ACK.
            if (protected_memory)
                return Refuse();
            state = State::read_address;
            return {kAck};
        case kWriteMemory:
            if (protected_memory)
                return Refuse();
            state = State::write_address;
            return {kAck};
        case kExtendedErase:
            if (protected_memory)
                return Refuse();
            state = State::erase_head;
            return {kAck};
        case kWriteUnprotect: {
            if (protected_memory)
                return Refuse();
            // Stage 1 is the second reply: the first ACK is sent, then the NACK.
            if (NackHere(1)) {
                state = State::wait_command;
                ++stats.nacks;
                return {kAck, kNack};
            }
            std::vector<std::uint8_t> out = {kAck, kAck};
            // After the second ACK the model resets to wait_sync; the stray-byte fault appends its
            // byte.
            const auto glitch = Reset();
            Append(out, glitch);
            return out;
        }
        case kReadoutUnprotect: {
            // No protection check here, since this command is how protection is removed.
            if (NackHere(1)) {
                state = State::wait_command;
                ++stats.nacks;
                return {kAck, kNack};
            }
            // Removing readout protection always takes the flash contents with it.
            EraseAll();
            // Protection is cleared only after the flash has been erased.
            config.faults.read_protected = false;
            std::vector<std::uint8_t> out = {kAck, kAck};
            const auto glitch = Reset();
            Append(out, glitch);
            return out;
        }
        default:
            // Unknown codes are refused, but they still appear in stats.commands.
            return Refuse();
    }
}

std::vector<std::uint8_t> BootloaderModel::Feed(std::uint8_t byte) {
    // A silent model ignores every byte, so its state never moves.
    if (config.faults.silent)
        return {};
    switch (state) {
        case State::wait_sync:
            if (byte != kSync)
                return {};  // noise before the baud rate is known
            ++stats.syncs;
            state = State::wait_command;
            return {kAck};
        case State::wait_command:
            if (byte == kSync) {
                // Already synchronised: a host that starts over is told so.
                ++stats.syncs;
                return {kAck};
            }
            // Any other byte is taken as a command code, which its complement must then confirm.
            command = byte;
            state = State::wait_complement;
            return {};
        case State::wait_complement:
            // For example, Read Memory 0x11 must be followed by 0xEE.
            if (byte != static_cast<std::uint8_t>(command ^ 0xFF))
                return Refuse();
            return Dispatch(command);
        case State::read_address:
        case State::write_address:
            frame.push_back(byte);
            // Waits for four address bytes and their XOR checksum.
            if (frame.size() < 5)
                return {};
            address = BigEndian32(frame);
            // Stage 1 is the ACK after the address. A read address may lie in flash or the size
            // register; a write address must be in flash. Only the first byte is checked here, and
            // the full length is checked later.
            if (XorOf(frame, 4) != frame[4] || NackHere(1) ||
                !(state == State::read_address ? Readable(address, 1) : InFlash(address, 1)))
                return Refuse();
            frame.clear();
            // A read goes on to its byte count, a write to its data frame.
            state = state == State::read_address ? State::read_count : State::write_data;
            return {kAck};
        case State::read_count: {
            frame.push_back(byte);
            if (frame.size() < 2)
                return {};
            // N followed by its complement asks for N + 1 bytes, so 0xFF reads 256 bytes and 0x00
            // reads 1.
            const std::size_t count = std::size_t{frame[0]} + 1;
            if (frame[1] != static_cast<std::uint8_t>(frame[0] ^ 0xFF) || !Readable(address, count) ||
                NackHere(2))
                return Refuse();
            // A range lying wholly in flash counts as a flash read; any other readable range is
            // the size register.
            if (InFlash(address, count))
                ++stats.reads;
            else
                ++stats.system_reads;
            std::vector<std::uint8_t> out = {kAck};
            const auto data = FlashRange(address, count);
            Append(out, data);
            frame.clear();
            state = State::wait_command;
            return out;
        }
        case State::write_data: {
            frame.push_back(byte);
            // frame[0] is N, followed by N + 1 data bytes and a checksum over N and the data; N =
            // 3 completes the frame at 6 bytes.
            const std::size_t count = std::size_t{frame[0]} + 1;
            if (frame.size() < count + 2)
                return {};
            if (XorOf(frame, count + 1) != frame[count + 1] || !InFlash(address, count) || NackHere(2))
                return Refuse();
            // Takes the data bytes only, without N and the checksum.
            Program(address, std::vector<std::uint8_t>(
                                 frame.begin() + 1, frame.begin() + 1 + static_cast<std::ptrdiff_t>(count)));
            ++stats.writes;
            frame.clear();
            state = State::wait_command;
            return {kAck};
        }
        case State::erase_head:
            frame.push_back(byte);
            if (frame.size() < 2)
                return {};
            {
                // A big-endian code. Codes from 0xFFF0 up need only a checksum after them;
                // otherwise code + 1 two-byte page numbers follow.
                const std::uint16_t code = static_cast<std::uint16_t>((frame[0] << 8) | frame[1]);
                // For example, code 1 needs two code bytes, two page numbers (4 bytes) and a
                // checksum, 7 bytes in all.
                expected = code >= 0xFFF0 ? 3 : 2 + 2 * (std::size_t{code} + 1) + 1;
            }
            state = State::erase_body;
            return {};
        case State::erase_body: {
            frame.push_back(byte);
            if (frame.size() < expected)
                return {};
            const std::uint16_t code = static_cast<std::uint16_t>((frame[0] << 8) | frame[1]);
            // The checksum covers every byte but the last, the code bytes included.
            if (XorOf(frame, expected - 1) != frame[expected - 1] || NackHere(1))
                return Refuse();
            if (code >= 0xFFF0) {
                // 0xFFFF all banks, 0xFFFE bank 1, 0xFFFD bank 2: one bank here.
                if (code < 0xFFFD)
                    return Refuse();
                // Each of the three accepted codes erases the whole flash and counts as one mass
                // erase.
                EraseAll();
            } else {
                for (std::size_t i = 2; i + 1 < expected; i += 2)
                    if (!ErasePage(static_cast<std::uint16_t>((frame[i] << 8) | frame[i + 1])))
                        return Refuse();
            }
            // Any pages erased before a failing page number stay erased, since pages are erased
            // one at a time.
            frame.clear();
            state = State::wait_command;
            return {kAck};
        }
    }
    // Not reached: every State value has a case that returns.
    return {};
}

}  // namespace bootemu
