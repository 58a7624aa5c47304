/*
 * Finds which of this PC's IPv4 addresses discovery may use and sends the one-datagram discovery
 * broadcast from the chosen one. The free functions read an ILocalAddressTable, sort its rows and
 * keep the private ones. SpeakerLocator fixes local_ip when it is built, from the user's choice or
 * a host-name lookup. SendBroadcast later turns local_ip into its interface's subnet broadcast
 * address through the locator's table. The default host lookup is process-wide state behind a
 * mutex, read once per locator.
 */
#include "QVRConnect/SpeakerLocator.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/MessageFraming.h"
#include "platform/local_addresses.h"

namespace asio = boost::asio;
using asio::ip::udp;

bool IsPrivateIPv4Text(const std::vector<std::string>& parts) {
    if (parts.size() != 4)
        return false;
    return parts[0] == "10" || parts[0] == "192" || parts[0] == "172";
}

namespace {

// This PC's IPv4 addresses, sorted; none when the table cannot be read.
std::vector<IPv4InterfaceAddress> ReadSortedRows(const ILocalAddressTable& table) {
    try {
        return SortByAddress(table.ReadIPv4Table());
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Unable to read the address table: ") + e.what());
        return {};
    }
}

std::vector<std::string> PrivateAddresses(const std::vector<IPv4InterfaceAddress>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        std::string text = FormatIPv4(row.address);
        if (IsPrivateIPv4Text(SplitString(text, '.')))
            result.push_back(std::move(text));
    }
    return result;
}

}  // namespace

std::vector<std::string> GetLocalIPv4Addresses(const ILocalAddressTable& table) {
    return PrivateAddresses(ReadSortedRows(table));
}

std::vector<std::string> GetLocalIPv4Addresses() {
    return GetLocalIPv4Addresses(*LocalAddressTable());
}

namespace {

bool IsLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

}  // namespace

std::vector<std::string> GetDiscoveryAddresses(const ILocalAddressTable& table, const std::string& kept) {
    const std::vector<IPv4InterfaceAddress> rows = ReadSortedRows(table);
    std::vector<std::string> result = PrivateAddresses(rows);
    const auto loopback = ParseIPv4(kept);
    if (loopback && IsLoopback(*loopback) &&
        std::any_of(rows.begin(), rows.end(),
                    [&](const IPv4InterfaceAddress& row) { return row.address == *loopback; }))
        result.push_back(kept);
    return result;
}

std::vector<std::string> GetDiscoveryAddresses(const std::string& kept) {
    return GetDiscoveryAddresses(*LocalAddressTable(), kept);
}

std::string ChooseDiscoveryAddress(const ILocalAddressTable& table, const std::string& configured) {
    const std::vector<std::string> offered = GetDiscoveryAddresses(table, configured);
    if (offered.empty())
        return {};
    if (std::find(offered.begin(), offered.end(), configured) != offered.end())
        return configured;
    return offered.front();
}

namespace {

std::mutex lookup_mutex;
SpeakerLocator::HostAddressLookup default_lookup;

// The function is copied under the lock, so a concurrent SetDefaultHostLookup cannot replace it
// mid-copy; the copy is called later, outside the lock.
SpeakerLocator::HostAddressLookup DefaultHostLookup() {
    std::lock_guard lock(lookup_mutex);
    return default_lookup;
}

}  // namespace

void SpeakerLocator::SetDefaultHostLookup(HostAddressLookup lookup) {
    std::lock_guard lock(lookup_mutex);
    default_lookup = std::move(lookup);
}

SpeakerLocator::SpeakerLocator(const std::string& ip, std::shared_ptr<const ILocalAddressTable> table,
                               HostAddressLookup host_lookup)
    : address_table(table ? std::move(table) : LocalAddressTable()) {
    // A null argument falls back to the process-wide lookup, and a null one of those to
    // GetIPFromBoost; host_ip is filled even when ip overrides local_ip.
    if (!host_lookup)
        host_lookup = DefaultHostLookup();
    host_ip = host_lookup ? host_lookup() : GetIPFromBoost();
    if (!ip.empty()) {
        QVR_LOG_DEBUG("Local IP is overridden...using " + ip);
        local_ip = ip;
    } else {
        local_ip = host_ip;
        QVR_LOG_DEBUG("Found local IP address " + local_ip);
    }
}

std::string SpeakerLocator::GetIPFromBoost() {
    try {
        asio::io_context io;
        udp::resolver resolver(io);
        const std::string host = asio::ip::host_name();
        boost::system::error_code ec;
        const auto entries = resolver.resolve(host, "", udp::resolver::address_configured, ec);
        if (ec)
            return NoNetworkAddress;
        for (const auto& entry : entries) {
            // An entry that throws is logged and skipped, so a later entry can still supply the
            // first private IPv4 address.
            try {
                const auto address = entry.endpoint().address();
                if (!address.is_v4())
                    continue;
                const std::string text = address.to_string();
                if (IsPrivateIPv4Text(SplitString(text, '.')))
                    return text;
            } catch (const std::exception& e) {
                QVR_LOG_DEBUG(std::string("Exception on endpoint: ") + e.what());
            }
        }
    } catch (const std::exception& e) {
        // No host name means no address to offer: the window reports that there is no
        // network, which is what the user must hear.
        QVR_LOG_DEBUG(std::string("Unable to look up this computer's address: ") + e.what());
    }
    return NoNetworkAddress;
}

boost::asio::ip::address_v4 SpeakerLocator::GetBroadcastAddress() const {
    const auto local = ParseIPv4(local_ip);
    if (!local)
        throw DiscoveryError("The IP address \"" + local_ip + "\" is not a valid IPv4 address.");
    std::vector<IPv4InterfaceAddress> rows;
    try {
        rows = address_table->ReadIPv4Table();
    } catch (const std::exception& e) {
        throw DiscoveryError(std::string("Unable to read this computer's network addresses: ") + e.what());
    }
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const IPv4InterfaceAddress& r) { return r.address == *local; });
    if (row == rows.end())
        throw DiscoveryError("The IP address " + local_ip + " is not an address of this computer.");
    const std::uint32_t broadcast = BroadcastAddressOf(row->address, row->netmask);
    if (IsLoopback(*local) && !IsLoopback(broadcast))
        throw DiscoveryError("The loopback address " + local_ip + " has no broadcast address on loopback.");
    return asio::ip::address_v4(broadcast);
}

std::string SpeakerLocator::BroadcastMessage() const {
    return FrameMessage("CONTAVAIL", local_ip + "," + std::to_string(AnnouncementServerPort));
}

void SpeakerLocator::SendBroadcast() const {
    if (local_ip == NoNetworkAddress)
        throw DiscoveryError(
            "Unable to find a network connection. Please check your connection and try again.");
    const std::string message = BroadcastMessage();
    const auto destination = GetBroadcastAddress();

    asio::io_context io;
    udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (ec)
        throw DiscoveryError("Unable to open a network socket for discovery: " + ec.message());
    QVR_LOG_DEBUG("Using broadcast IP " + destination.to_string());

    // The broadcast option is set only when reuse_address succeeded; without the broadcast option,
    // send_to to a broadcast address is refused.
    socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        socket.set_option(asio::socket_base::broadcast(true), ec);
    if (ec)
        throw DiscoveryError("Unable to set up the discovery broadcast (set_option): " + ec.message());

    const std::size_t sent =
        socket.send_to(asio::buffer(message), udp::endpoint(destination, DiscoveryBroadcastPort), 0, ec);
    if (ec)
        throw DiscoveryError("Unable to send the discovery broadcast to " + destination.to_string() +
                             " (send_to): " + ec.message());
    // A short count is treated as failure; the datagram is not sent again.
    if (sent != message.size())
        throw DiscoveryError("The discovery broadcast to " + destination.to_string() + " was cut short.");
    socket.close(ec);
}
