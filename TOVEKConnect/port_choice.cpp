/*
 * Picks the port index to select by matching names case-insensitively, letting a lone listed port,
 * then the bridge's port, then the previous port each override the choice before it.
 */
#include "TOVEKConnect/port_choice.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int Find(const std::vector<std::string>& listed, const std::string& name) {
    // An empty name never matches, even if the list holds an empty entry.
    if (name.empty())
        return -1;
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (SameName(listed[i], name))
            return static_cast<int>(i);
    return -1;
}

}  // namespace

int ChoosePortIndex(const std::vector<std::string>& listed, const std::string& bridge_port,
                    const std::string& previous_port) {
    // Example: listed {"com4","COM3"}, bridge "COM3", previous "COM4": choice goes -1, then 1,
    // then 0.
    int choice = listed.size() == 1 ? 0 : -1;
    if (const int bridge = Find(listed, bridge_port); bridge >= 0)
        choice = bridge;
    if (const int previous = Find(listed, previous_port); previous >= 0)
        choice = previous;
    return choice;
}
