/*
 * Turns an Action into one line of the walk's log and back. Word escapes a text into one word
 * without blanks, and FromWord undoes it. ToLine joins the eight fields with single spaces and
 * adds a note after " # ". FromLine cuts that note off, needs exactly eight words and decodes the
 * three text fields. Keys splits a key action's text at its commas.
 */
#include "walk_action.h"

#include <cstdlib>
#include <sstream>

namespace panelwalk {

std::string Action::Word(const std::string& text) {
    if (text.empty())
        return "-";
    std::string out;
    for (const unsigned char c : text) {
        // Control bytes, blanks, '%', '#' and every byte of a multi-byte UTF-8 character become
        // %XX; a tab (9), for example, is written as "%09".
        if (c <= ' ' || c > '~' || c == '%' || c == '#') {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // A text that is exactly "-" would read back as nothing, so its dash is written as %2D.
    return out == "-" ? "%2D" : out;
}

std::string Action::FromWord(const std::string& word) {
    if (word == "-")
        return {};
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Both hex digits must lie inside the word; otherwise the '%' is copied as it is.
        if (word[i] == '%' && i + 2 < word.size()) {
            out += static_cast<char>(std::strtol(word.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

std::vector<std::string> Action::Keys() const {
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string key; std::getline(in, key, ',');)
        if (!key.empty())
            keys.push_back(key);
    return keys;
}

std::string Action::ToLine() const {
    // Both "-" and an empty value are written as the word "-".
    auto field = [](const std::string& value) { return Word(value == "-" ? std::string() : value); };
    std::ostringstream out;
    out << verb << ' ' << field(path) << ' ' << fx << ' ' << fy << ' ' << field(path2) << ' ' << fx2 << ' '
        << fy2 << ' ' << field(text);
    if (!note.empty())
        out << " # " << note;
    return out.str();
}

std::optional<Action> Action::FromLine(const std::string& line) {
    // No field can hold " # " because Word escapes blanks and '#', so the first " # " starts the
    // note.
    std::istringstream in(line.substr(0, line.find(" # ")));
    Action a;
    std::string path, path2, text, more;
    // The points must read as integers, and a ninth word makes the line no action.
    if (!(in >> a.verb >> path >> a.fx >> a.fy >> path2 >> a.fx2 >> a.fy2 >> text) || (in >> more))
        return std::nullopt;
    // A "-" word stays "-", the struct's own value for none, so a default Action reads back
    // unchanged.
    auto field = [](const std::string& word) { return word == "-" ? std::string("-") : FromWord(word); };
    a.path = field(path);
    a.path2 = field(path2);
    a.text = field(text);
    return a;
}

}  // namespace panelwalk
