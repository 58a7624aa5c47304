#pragma once
// An address table that cannot be read, as when the system refuses the interface list.
#include <vector>

#include "platform/local_addresses.h"

namespace discoverytest {

class FailingTable : public ILocalAddressTable {
public:
    std::vector<IPv4InterfaceAddress> ReadIPv4Table() const override { throw AddressTableError("no table"); }
};

}  // namespace discoverytest
