#include "TOVEKConnect/programming_sequence.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

void CheckRecordsInFlash(const std::vector<HexRecord>& records, std::uint32_t begin, std::uint64_t end) {
    for (const HexRecord& record : records) {
        const std::uint64_t first = record.address;
        const std::uint64_t last = first + record.data.size();
        if (first < begin || last > end)
            throw std::runtime_error(kProgramOutsideFlash);
    }
}

bool VerifyProgramming(IProgrammingSink& sink, SP& sp, const std::vector<HexRecord>& records) {
    const int n = static_cast<int>(records.size());
    sink.QueueProgress(-1, n);
    for (int i = 0; i < n; ++i) {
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
    sink.QueueStatus(kProgramStatusLoading);
    std::ifstream file(file_path);
    if (!file.is_open()) {
        sink.QueueDone(kProgramFileNotOpened, kProgramMessageNoFile + file_path);
        return;
    }
    std::optional<std::pair<int, std::string>> done;
    try {
        const std::vector<HexRecord> records = ReadIntelHex(file);
        // Refused before the port is opened, so nothing is erased for a file that could
        // never be written.
        CheckRecordsInFlash(records, options.flash_begin, options.flash_end);
        const int n = static_cast<int>(records.size());
        if (options.log)
            options.log(__FILE__, __LINE__, __func__, "Attempting to open port " + port_name);
        sink.QueueStatus(kProgramStatusConnecting);
        std::unique_ptr<ISerialLink> port = options.open_port(port_name);
        SP sp(*port, options.timings, options.log);
        sp.EnterBootloader();
        std::this_thread::sleep_for(options.pause);
        sp.start_dataframe();
        sink.QueueStatus(kProgramStatusErasing);
        sp.WriteUnprotect();  // resets the microcontroller; the answer changes nothing here
        std::this_thread::sleep_for(options.pause);
        sp.start_dataframe();
        std::this_thread::sleep_for(options.pause);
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
        sink.QueueStatus(kProgramStatusVerifying);
        if (VerifyProgramming(sink, sp, records)) {
            sink.QueueStatus(kProgramStatusComplete);
            done.emplace(kProgramSuccess, kProgramMessageSuccess);
        } else {
            sink.QueueStatus(kProgramStatusVerifyFailed);
            done.emplace(kProgramVerifyFailed, kProgramMessageVerifyFailed);
        }
        // The port closes here, before the done report, so that the next run can open it.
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
