/*
 * Reads the machine's IPv4 interface addresses and converts dotted-quad text to and from
 * host-order numbers. LocalAddressTable hands out the system table unless SetLocalAddressTable put
 * another in place; both go through one mutex, so a test can swap the table while other threads
 * read it. A caller still holding the old shared_ptr keeps that table alive after a swap.
 */
#include "platform/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

namespace {

std::mutex table_mutex;
// Null while the system table is in use.
std::shared_ptr<const ILocalAddressTable> replaced_table;

std::shared_ptr<const ILocalAddressTable> SystemTable() {
    // Built once, on the first call; C++ runs this initialisation only once even when several
    // threads call at the same time.
    static const auto table = std::make_shared<const SystemLocalAddressTable>();
    return table;
}

}  // namespace

std::vector<IPv4InterfaceAddress> SystemLocalAddressTable::ReadIPv4Table() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        const int error = errno;
        throw AddressTableError(std::string("Unable to read the network interface addresses: ") +
                                std::strerror(error));
    }
    std::vector<IPv4InterfaceAddress> rows;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        IPv4InterfaceAddress row;
        // Turned into host order so that sorting and masking work on plain numbers.
        row.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        // An address without a mask reaches only itself.
        if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET)
            row.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        if (entry->ifa_name)
            row.interface_name = entry->ifa_name;
        rows.push_back(std::move(row));
    }
    freeifaddrs(list);
    return rows;
}

std::shared_ptr<const ILocalAddressTable> LocalAddressTable() {
    std::lock_guard lock(table_mutex);
    if (replaced_table)
        return replaced_table;
    return SystemTable();
}

void SetLocalAddressTable(std::shared_ptr<const ILocalAddressTable> table) {
    std::lock_guard lock(table_mutex);
    replaced_table = std::move(table);
}

std::vector<IPv4InterfaceAddress> SortByAddress(std::vector<IPv4InterfaceAddress> rows) {
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const IPv4InterfaceAddress& a, const IPv4InterfaceAddress& b) { return a.address < b.address; });
    return rows;
}

std::uint32_t BroadcastAddressOf(std::uint32_t address, std::uint32_t netmask) {
    return address | ~netmask;
}

std::optional<std::uint32_t> ParseIPv4(std::string_view text) {
    std::uint32_t result = 0;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
        const char* digits_end = p;
        while (digits_end != end && *digits_end >= '0' && *digits_end <= '9')
            ++digits_end;
        const auto length = digits_end - p;
        // One to three digits, and a zero only alone: "01" and "0001" are refused, while "256"
        // passes here but not the check below.
        if (length < 1 || length > 3 || (length > 1 && *p == '0'))
            return std::nullopt;
        unsigned value = 0;
        std::from_chars(p, digits_end, value);
        if (value > 255)
            return std::nullopt;
        result = (result << 8) | value;
        p = digits_end;
    }
    // Text left over, such as "1.2.3.4.5" or a trailing space, is refused.
    if (p != end)
        return std::nullopt;
    return result;
}

std::string FormatIPv4(std::uint32_t address) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char buffer[4];
        // A part is at most 255, three digits, so it always fits the four-byte buffer and the
        // error code needs no check.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, (address >> shift) & 0xFFu);
        (void)ec;
        text.append(buffer, end);
        if (shift > 0)
            text.push_back('.');
    }
    return text;
}

IPv4InterfaceAddress MakeIPv4InterfaceAddress(std::string_view address, std::string_view netmask,
                                              std::string interface_name) {
    const auto a = ParseIPv4(address);
    const auto m = ParseIPv4(netmask);
    if (!a || !m)
        throw std::invalid_argument("not a dotted IPv4 address: " + std::string(a ? netmask : address));
    return IPv4InterfaceAddress{*a, *m, std::move(interface_name)};
}
