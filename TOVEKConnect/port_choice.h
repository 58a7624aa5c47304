#pragma once
// Which serial port the TOVEK window selects after refreshing its list: the one the user had
// chosen, else the speaker's bridge, else a lone port.
#include <string>
#include <vector>

// The index in `listed` to select, or -1 for none. Each later rule overrides the earlier:
// exactly one port listed; the bridge's port listed; the previously selected port listed.
// Names match whole and without regard to letter case, as the list box finds them.
int ChoosePortIndex(const std::vector<std::string>& listed, const std::string& bridge_port,
                    const std::string& previous_port);
