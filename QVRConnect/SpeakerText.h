#pragma once
// Texts that come from a speaker (names, preset names, version texts, error texts) on their
// way to the screen and to files. The protocol itself stays bytes; these run where a text
// leaves it.
#include <cstddef>
#include <string>
#include <string_view>

// What a speaker without a name is shown as. Only ever shown: never sent to a speaker.
inline constexpr const char* UnknownSpeakerName = "(Unknown)";

// The longest text a message box or error line shows of what a speaker sent; the protocol
// log keeps the whole of it.
inline constexpr std::size_t SpeakerTextCharacterLimit = 200;
inline constexpr std::size_t SpeakerTextLineLimit = 10;

// A speaker's text as UTF-8. Valid UTF-8 stays as it is; anything else is read as Latin-1,
// one character per byte, which is what the speaker's firmware means by it.
std::string SpeakerTextToUtf8(std::string_view bytes);

// A speaker's text made fit for a message box: converted as above, then cut after
// SpeakerTextCharacterLimit characters or SpeakerTextLineLimit lines, whichever comes first,
// with an ellipsis where it was cut; what reorders or hides text is left out.
std::string CutSpeakerText(std::string_view bytes);

// What a speaker sent, readable whatever bytes it holds: printable text as it is, line ends
// as they are, and every other byte written out as an escape: \r, \t, \\ for a backslash,
// \xHH for a control byte, DEL or a byte that is not part of valid UTF-8, and \uHHHH for the
// UTF-8 control and line-separator characters (U+0080..U+009F, U+2028, U+2029) and for those
// that reorder or hide text (ReordersOrHidesText; \UHHHHHHHH beyond U+FFFF).
std::string EscapeUnprintable(std::string_view bytes);

// Whether a character changes the order in which the text around it is shown, or shows as
// nothing: every code point with the Unicode property Default_Ignorable_Code_Point, among them
// the bidirectional embeddings, overrides, isolates and marks (U+202A..U+202E, U+2066..U+2069,
// U+200E, U+200F, U+061C), the zero-width characters (U+200B..U+200D, U+2060..U+2064), the
// byte-order mark (U+FEFF), the soft hyphen, the combining grapheme joiner (U+034F), the
// variation selectors (U+FE00..U+FE0F, U+E0100..U+E01EF), the Hangul fillers and the tag
// characters (U+E0000..U+E0FFF). A speaker's text shows and is written without them: a name
// that holds "U+202E txt.exe" would otherwise be shown as "exe.txt", and one of nothing but
// them would show as nothing (or a dotted circle) instead of "(Unknown)".
bool ReordersOrHidesText(char32_t c);
// UTF-8 text without those characters (bytes that are no valid UTF-8 stay as they are).
std::string WithoutHidingCharacters(std::string_view utf8);

// A short speaker text (a name, an address) as it stands inside a sentence of a message: as
// UTF-8 (see SpeakerTextToUtf8), on one line (control characters and line separators become
// blanks), without what reorders or hides text (left out), and of at most `max_chars`
// characters: a longer one keeps its first max_chars - 3 followed by "...".
inline constexpr std::size_t SpeakerTextInlineLimit = 40;
std::string SpeakerTextInline(std::string_view bytes, std::size_t max_chars = SpeakerTextInlineLimit);

// The name a speaker is listed and shown under, wherever the panel shows it (the list, the
// room view, the pop-ups, boxes and window texts, the EQ files): its own as SpeakerTextInline
// has it, so no control character, line break or character that reorders or hides text
// reaches the screen, or UnknownSpeakerName when that leaves nothing. Only ever shown: the speaker keeps the
// name it has until the user gives it another.
std::string SpeakerDisplayName(std::string_view name);
