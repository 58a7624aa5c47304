#include "TOVEKConnect/programming_sequence.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "platform/regular_file.h"

namespace {

std::string Hex32(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

void Log(const SP::DebugLog& log, int line, const char* function, const std::string& text) {
    if (log)
        log(__FILE__, line, function, text);
}

}  // namespace

void CheckRecordsInFlash(const std::vector<HexRecord>& records, std::uint32_t begin, std::uint64_t end) {
    for (const HexRecord& record : records) {
        const std::uint64_t first = record.address;
        const std::uint64_t last = first + record.data.size();
        if (first < begin || last > end)
            throw std::runtime_error(std::string(kProgramOutsideFlash) + " (line " +
                                     std::to_string(record.line) + " writes at " + Hex32(first) +
                                     "; the flash is " + Hex32(begin) + " to " + Hex32(end - 1) + ").");
    }
}

std::optional<std::uint32_t> FlashSizeRegister(std::uint16_t product_id) {
    switch (product_id) {
        // STM32F1 (low, medium, high and XL density, connectivity line, value line).
        case 0x0410:
        case 0x0412:
        case 0x0414:
        case 0x0418:
        case 0x0420:
        case 0x0428:
        case 0x0430:
            return 0x1FFFF7E0u;
        // STM32F2 and STM32F4.
        case 0x0411:
        case 0x0413:
        case 0x0419:
        case 0x0421:
        case 0x0423:
        case 0x0431:
        case 0x0433:
        case 0x0434:
        case 0x0441:
        case 0x0458:
        case 0x0463:
            return 0x1FFF7A22u;
        default:
            return std::nullopt;
    }
}

FlashRange SpeakerFlash(SP& sp, const FlashRange& fallback, const SP::DebugLog& log) {
    const std::vector<std::uint8_t> id = sp.GetID();
    if (id.size() != 2) {
        Log(log, __LINE__, __func__, "The bootloader gave no product ID; the flash is taken as its region");
        return fallback;
    }
    const auto product = static_cast<std::uint16_t>((id[0] << 8) | id[1]);
    const auto reg = FlashSizeRegister(product);
    if (!reg) {
        Log(log, __LINE__, __func__,
            "Product " + Hex32(product) + " is not known; the flash is taken as its region");
        return fallback;
    }
    std::vector<std::uint8_t> size;
    try {
        size = sp.Cmd_Read(*reg, 2);
    } catch (const BootloaderRefusal& e) {
        // Readout protection keeps system memory closed too.
        Log(log, __LINE__, __func__, std::string("The flash size could not be read: ") + e.what());
        return fallback;
    }
    const unsigned kib = size[0] | (size[1] << 8);
    if (kib == 0 || kib == 0xFFFF) {
        Log(log, __LINE__, __func__, "The flash size register is blank; the flash is taken as its region");
        return fallback;
    }
    Log(log, __LINE__, __func__, "The speaker's flash: " + std::to_string(kib) + " KiB");
    FlashRange flash;
    flash.begin = kFlashBase;
    flash.end = std::uint64_t{kFlashBase} + std::uint64_t{kib} * 1024;
    return flash;
}

bool VerifyProgramming(IProgrammingSink& sink, SP& sp, const std::vector<HexRecord>& records,
                       const std::atomic<bool>* stop) {
    const int n = static_cast<int>(records.size());
    sink.QueueProgress(-1, n);
    for (int i = 0; i < n; ++i) {
        if (stop && stop->load())
            throw RunStopped();
        const HexRecord& record = records[static_cast<std::size_t>(i)];
        // An empty record wrote nothing and has nothing to read back.
        if (!record.data.empty()) {
            const auto read = sp.Cmd_Read(record.address, static_cast<std::uint16_t>(record.data.size()));
            if (read != record.data)
                return false;
        }
        sink.QueueProgress(i, n);
    }
    return true;
}

void ProgramSpeaker(IProgrammingSink& sink, const std::string& port_name, const std::string& file_path,
                    const ProgrammingOptions& options) {
    const std::atomic<bool>* stop = options.stop.get();
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    sink.QueueStatus(kProgramStatusLoading);
    // Only a regular file, opened without waiting: a FIFO or a device named as the firmware
    // file must not hold the run (and with it the window's ending) for ever.
    std::optional<RegularFileStream> file;
    try {
        file.emplace(file_path, options.max_file_bytes);
    } catch (const RegularFileError& e) {
        sink.QueueStatus(kProgramStatusError);
        sink.QueueDone(kProgramFileNotOpened, kProgramMessageNoFile + file_path + " (" + e.what() + ").");
        return;
    }
    std::optional<std::pair<int, std::string>> done;
    try {
        std::vector<HexRecord> records;
        try {
            records = ReadIntelHex(*file, stop);
        } catch (const RegularFileError& e) {
            throw std::runtime_error("Unable to read file " + file_path + " (" + e.what() + ").");
        } catch (...) {
            if (stopped())
                throw RunStopped();
            throw;
        }
        // Refused before the port is opened, so nothing is erased for a file that could
        // never be written.
        const FlashRange region{options.flash_begin, options.flash_end};
        CheckRecordsInFlash(records, region.begin, region.end);
        const int n = static_cast<int>(records.size());
        if (stopped())
            throw RunStopped();
        Log(options.log, __LINE__, __func__, "Attempting to open port " + port_name);
        sink.QueueStatus(kProgramStatusConnecting);
        std::unique_ptr<ISerialLink> port = options.open_port(port_name);
        SP sp(*port, options.timings, options.log);
        sp.SetStop(stop);
        sp.CheckStop();
        sp.EnterBootloader();
        sp.Pause(options.pause);
        sp.start_dataframe();
        sp.CheckStop();
        // The flash the speaker has, from its bootloader: an image beyond it is refused while
        // the speaker still holds its firmware.
        const FlashRange flash = SpeakerFlash(sp, region, options.log);
        CheckRecordsInFlash(records, flash.begin, flash.end);
        sink.QueueStatus(kProgramStatusErasing);
        sp.CheckStop();
        sp.WriteUnprotect();  // resets the microcontroller; the answer changes nothing here
        sp.Pause(options.pause);
        sp.start_dataframe();
        sp.Pause(options.pause);
        sp.CheckStop();
        // From the erase on the run goes to its last write whatever comes: stopping now would
        // leave the speaker without firmware. Every exchange has its deadline, so it ends. (The
        // reading back may stop: it changes nothing.)
        sp.SetStop(nullptr);
        sp.ExtendedErase();
        sink.QueueStatus(kProgramStatusProgramming);
        sink.QueueProgress(-1, n);
        for (int i = 0; i < n; ++i) {
            const HexRecord& record = records[static_cast<std::size_t>(i)];
            // A record without data is left out: a count of 0 has no frame of its own.
            if (!record.data.empty())
                sp.WriteMemory(record.address, record.data.data(),
                               static_cast<std::uint16_t>(record.data.size()));
            sink.QueueProgress(i, n);
        }
        sink.QueueProgress(n, n);
        // The speaker holds the whole image; reading it back, once the program is ending, would
        // only keep it from ending for as long again, with nobody there to be told.
        std::optional<bool> equal;
        if (!stopped()) {
            sink.QueueStatus(kProgramStatusVerifying);
            try {
                equal = VerifyProgramming(sink, sp, records, stop);
            } catch (const RunStopped&) {
                // Between two reads: nothing half sent.
            }
        }
        if (!equal) {
            Log(options.log, __LINE__, __func__, "Written; not verified, the program is ending");
            sink.QueueStatus(kProgramStatusUnverified);
            done.emplace(kProgramUnverified, kProgramMessageUnverified);
        } else if (*equal) {
            sink.QueueStatus(kProgramStatusComplete);
            done.emplace(kProgramSuccess, kProgramMessageSuccess);
        } else {
            sink.QueueStatus(kProgramStatusVerifyFailed);
            done.emplace(kProgramVerifyFailed, kProgramMessageVerifyFailed);
        }
        // The port closes here, before the done report, so that the next run can open it.
    } catch (const RunStopped&) {
        Log(options.log, __LINE__, __func__, "Stopped before the erase, the program is ending");
        sink.QueueStatus(kProgramStatusStopped);
        done.emplace(kProgramStopped, kProgramMessageStopped);
    } catch (const std::exception& e) {
        sink.QueueStatus(kProgramStatusError);
        done.emplace(kProgramError, std::string(kProgramMessageError) + e.what());
    } catch (...) {
        // Nothing we call throws anything else; were it to, the window must still get its
        // done report, or it would wait for the thread forever.
        sink.QueueStatus(kProgramStatusError);
        done.emplace(kProgramError, std::string(kProgramMessageError) + "unknown failure.");
    }
    sink.QueueDone(done->first, done->second);
}
