#include "app/roomview/SpeakerDataObject.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

// Tells this process's holds from another's: a serial counts from 1 in every process.
std::uint64_t ProcessToken() {
    static const std::uint64_t token = [] {
        std::random_device seed;
        return (std::uint64_t{seed()} << 32) | seed();
    }();
    return token;
}

// "TOKEN SERIAL POINTER", decimal: the pointer is only compared with the speakers the receiver
// owns, never followed unless it is one of them (FindHeld).
std::string HoldText(const HeldSpeaker& speaker) {
    return std::to_string(ProcessToken()) + " " + std::to_string(speaker.serial) + " " +
           std::to_string(reinterpret_cast<std::uintptr_t>(speaker.client));
}

// The three numbers of HoldText; false unless the text is exactly that.
bool ReadHoldText(const char* first, const char* last, std::uint64_t& token, std::uint64_t& serial,
                  std::uintptr_t& pointer) {
    const auto number = [&](auto& value, bool space_after) {
        const auto r = std::from_chars(first, last, value);
        if (r.ec != std::errc() || (space_after && (r.ptr == last || *r.ptr != ' ')))
            return false;
        first = space_after ? r.ptr + 1 : r.ptr;
        return true;
    };
    return number(token, true) && number(serial, true) && number(pointer, false) && first == last;
}

}  // namespace

HeldSpeakerData::HeldSpeakerData(const HeldSpeaker& speaker)
    : wxDataObjectSimple(Format()), speaker(speaker) {}

const wxDataFormat& HeldSpeakerData::Format() {
    static const wxDataFormat format("application/x-orvane-held-speaker");
    return format;
}

size_t HeldSpeakerData::GetDataSize() const {
    return HoldText(speaker).size();
}

bool HeldSpeakerData::GetDataHere(void* buf) const {
    const std::string text = HoldText(speaker);
    std::memcpy(buf, text.data(), text.size());
    return true;
}

bool HeldSpeakerData::SetData(size_t len, const void* buf) {
    speaker = {};
    const char* first = static_cast<const char*>(buf);
    std::uint64_t token = 0;
    std::uint64_t serial = 0;
    std::uintptr_t pointer = 0;
    if (!first || !ReadHoldText(first, first + len, token, serial, pointer) || token != ProcessToken())
        return false;
    speaker = HeldSpeaker{reinterpret_cast<ISpeakerClient*>(pointer), serial};
    return true;
}

SpeakerDataObject::SpeakerDataObject(const HeldSpeaker& speaker, const wxString& address)
    : held(new HeldSpeakerData(speaker)), text(new wxTextDataObject(address)) {
    Add(held, true);
    Add(text);
}
