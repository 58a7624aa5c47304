/*
 * Shows message boxes so that at most one box per cause other than None is open at a time, tracked
 * in a process-wide set of open causes. Prepares text that comes from a speaker for display: it is
 * decoded as UTF-8 (or byte by byte when malformed), control and line-separator characters become
 * spaces, and it is cut to a number of code points with "...". Builds the refusal message that
 * names each speaker by its cached name and address, then shows it through the same one-per-cause
 * box.
 */
#include "app/MessageBoxes.h"

#include <exception>
#include <set>
#include <vector>

#include <wx/msgdlg.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "app/UiStrings.h"

namespace {

// Causes whose box is showing now, made on first use as a function-local static.
std::set<MessageCause>& OpenCauses() {
    static std::set<MessageCause> open;
    return open;
}

// Code points of a UTF-8 text; empty with `valid` false at the first malformed sequence.
std::vector<char32_t> DecodeUtf8(const std::string& text, bool& valid) {
    std::vector<char32_t> out;
    valid = true;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            valid = false;
            return {};
        }
        // A sequence whose last byte would lie past the end is malformed: for a three-byte lead at
        // i = 0 in a text of 2 bytes, i + extra = 2 >= 2.
        if (i + extra >= text.size() && extra > 0) {
            valid = false;
            return {};
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                valid = false;
                return {};
            }
            // Each continuation byte adds six bits: for E2 82 AC, the lead gives 0x2, then (0x2 <<
            // 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            valid = false;
            return {};
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Values come from DecodeUtf8 or from single bytes, so each falls into one of the four encoded
// lengths.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// A cause already open makes the call return `when_busy` without a box; otherwise the cause is
// recorded before the box shows, so another call with the same cause skips while it is open.
int ShowMessageBox(const wxString& text, long style, wxWindow* parent, MessageCause cause, int when_busy) {
    if (cause != MessageCause::None) {
        if (IsMessageBoxOpen(cause)) {
            QVR_LOG_DEBUG("Message not shown, one of its kind is open: " + std::string(text.utf8_str()));
            return when_busy;
        }
        OpenCauses().insert(cause);
    }
    // Taken out again however the box ends (a test's answer hook may throw).
    struct Close {
        MessageCause cause;
        // Runs on a normal return and when wxMessageBox throws, so a cause is never left marked
        // open.
        ~Close() {
            if (cause != MessageCause::None)
                OpenCauses().erase(cause);
        }
    } close{cause};
    return wxMessageBox(text, UiStrings::MessageCaption, style, parent);
}

bool IsMessageBoxOpen(MessageCause cause) {
    return cause != MessageCause::None && OpenCauses().count(cause) > 0;
}

std::string SpeakerTextForMessage(const std::string& text, std::size_t max_chars) {
    bool valid = true;
    std::vector<char32_t> chars = DecodeUtf8(text, valid);
    // Malformed text keeps each byte as the code point of its value, so byte 0xE9 is shown as
    // U+00E9 and re-encoded as two bytes.
    if (!valid) {
        chars.clear();
        for (char c : text)
            chars.push_back(static_cast<unsigned char>(c));
    }
    // C0 controls, DEL, C1 controls and the line and paragraph separators all become spaces.
    for (char32_t& c : chars)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            c = U' ';
    const bool cut = chars.size() > max_chars;
    // Lengths count code points, not bytes; three are kept back for "...", so 10 code points cut
    // to 8 keep 5 plus "...". A limit below 3 leaves "..." alone, longer than the limit.
    if (cut)
        chars.resize(max_chars >= 3 ? max_chars - 3 : 0);
    std::string out;
    for (char32_t c : chars)
        AppendUtf8(out, c);
    if (cut)
        out += "...";
    return out;
}

std::string SpeakerShownName(const std::string& name) {
    return name.empty() ? std::string("(Unknown)") : name;
}

std::string RefusalText(const std::vector<ISpeakerClient*>& speakers, const std::string& what) {
    auto describe = [](ISpeakerClient* speaker) {
        std::string address;
        // An address that cannot be read leaves an empty address in the parentheses; the name is
        // still shown.
        try {
            address = speaker->GetIPAddress();
        } catch (const std::exception&) {
        }
        return "\"" + SpeakerTextForMessage(SpeakerShownName(speaker->CachedName())) + "\" (" +
               SpeakerTextForMessage(address) + ")";
    };
    if (speakers.size() == 1)
        return "The speaker " + describe(speakers.front()) + " refused " + what + ".";
    std::string text = "These speakers refused " + what + ":\n";
    for (ISpeakerClient* speaker : speakers)
        text += "\n" + describe(speaker);
    return text;
}

void ShowRefusal(const std::vector<ISpeakerClient*>& speakers, const std::string& what, wxWindow* parent) {
    // An empty list shows no box at all.
    if (speakers.empty())
        return;
    ShowMessageBox(wxString::FromUTF8(RefusalText(speakers, what)), wxOK | wxICON_ERROR, parent,
                   MessageCause::SpeakerRefused);
}
