/*
 * Builds outgoing frames and cuts the received byte stream back into frames. SplitMessages cuts at
 * each "QVR", and IsCompleteFrame checks whether a piece ends in a matching checksum.
 * SplitReceived combines the two and returns the unfinished tail, which the caller must put in
 * front of its next read.
 */
#include "QVRConnect/MessageFraming.h"

std::uint8_t MessageChecksum(std::string_view text) {
    std::uint8_t sum = 0;
    // The cast wraps the sum: for "QVR;ACK" the bytes add up to 515, which leaves 3.
    for (unsigned char c : text)
        sum = static_cast<std::uint8_t>(sum + c);
    return sum;
}

std::string AppendChecksum(std::string_view text) {
    std::string out(text);
    out += ';';
    // Widened to unsigned so that to_string prints the number, not the byte.
    out += std::to_string(static_cast<unsigned>(MessageChecksum(text)));
    return out;
}

std::string FrameMessage(std::string_view command, std::string_view data) {
    std::string text = "QVR;";
    text += command;
    if (!data.empty()) {
        text += ';';
        text += data;
    }
    return AppendChecksum(text);
}

std::vector<std::string> SplitString(std::string_view text, char separator) {
    std::vector<std::string> fields;
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::size_t start = 0;
    // A separator at the very end leaves start equal to the size, so no empty last field is added.
    while (start < text.size()) {
        const auto pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            break;
        }
        fields.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return fields;
}

std::list<std::string> SplitMessages(std::string chunk) {
    std::list<std::string> messages;
    for (;;) {
        // Searching from the back and pushing to the front gives arrival order: "xQVR;A;1QVR;B;2"
        // yields "QVR;A;1" then "QVR;B;2", and the leading "x" is left in the chunk when the loop
        // ends.
        const auto pos = chunk.rfind("QVR");
        if (pos == std::string::npos)
            break;
        messages.push_front(chunk.substr(pos));
        chunk.resize(pos);
    }
    return messages;
}

bool IsCompleteFrame(std::string_view message) {
    const auto last = message.rfind(';');
    if (last == std::string_view::npos)
        return false;
    const std::string_view digits = message.substr(last + 1);
    // At most three digits keep the value below 1000, so it cannot overflow.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value == MessageChecksum(message.substr(0, last));
}

ReceivedMessages SplitReceived(std::string received) {
    ReceivedMessages out;
    out.complete = SplitMessages(received);
    if (out.complete.empty()) {
        // Keeps a "QVR" that is split between two reads: "...Q" leaves "Q" as the rest, and the
        // next read "VR;ACK;3" completes it.
        for (const std::string_view start : {"QV", "Q"})
            if (std::string_view(received).ends_with(start)) {
                out.rest = start;
                break;
            }
        return out;
    }
    // Only the last piece can be cut short; each earlier one was ended by a following "QVR".
    if (!IsCompleteFrame(out.complete.back())) {
        out.rest = std::move(out.complete.back());
        out.complete.pop_back();
    }
    return out;
}
