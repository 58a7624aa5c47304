#pragma once
// The PC's usable IPv4 addresses and the discovery broadcast that asks every VN2 speaker on
// the subnet to connect to the panel's announcement server.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

class ILocalAddressTable;

// A discovery failure the main window shows to the user as it stands.
class DiscoveryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr unsigned short DiscoveryBroadcastPort = 38000;  // UDP, speakers listen here
inline constexpr unsigned short AnnouncementServerPort = 38001;  // TCP, the panel listens here
inline constexpr const char* NoNetworkAddress = "0.0.0.0";

// True for exactly four parts whose first is "10", "192" or "172" (the other parts are not
// looked at).
bool IsPrivateIPv4Text(const std::vector<std::string>& parts);

// The addresses of `table` that pass IsPrivateIPv4Text, in ascending numeric order; empty
// when the table cannot be read.
std::vector<std::string> GetLocalIPv4Addresses(const ILocalAddressTable& table);
// The same for the process's address table (the system's unless a test replaced it).
std::vector<std::string> GetLocalIPv4Addresses();

// The addresses discovery may use: those of GetLocalIPv4Addresses, then `kept` when it is a
// loopback address (127.x.x.x) that an interface of `table` holds. A loopback address is
// never offered on its own account, only kept once chosen: it reaches speakers on this PC
// alone (emulated ones, for a demonstration or a test). Empty when the table cannot be read.
std::vector<std::string> GetDiscoveryAddresses(const ILocalAddressTable& table, const std::string& kept);
std::vector<std::string> GetDiscoveryAddresses(const std::string& kept);

// The address discovery uses at start-up: `configured` when GetDiscoveryAddresses offers it,
// else the first address offered; empty when none is.
std::string ChooseDiscoveryAddress(const ILocalAddressTable& table, const std::string& configured);

class SpeakerLocator {
public:
    // What the locator asks of the machine; tests put fixed answers in their place.
    using HostAddressLookup = std::function<std::string()>;

    // `ip` is the address chosen by the user and may be empty: then the host-name lookup
    // decides, and "0.0.0.0" means there is no network. A null table or lookup means the
    // system's.
    explicit SpeakerLocator(const std::string& ip, std::shared_ptr<const ILocalAddressTable> table = nullptr,
                            HostAddressLookup host_lookup = nullptr);

    // A private IPv4 address of this PC found by resolving its host name, or "0.0.0.0".
    // Never throws.
    static std::string GetIPFromBoost();

    // The lookup a locator uses when its creator gives none: GetIPFromBoost unless a test
    // put another in its place (a host name missing from the hosts file would be asked of a
    // name server). Null restores GetIPFromBoost. Meant for test set-up.
    static void SetDefaultHostLookup(HostAddressLookup lookup);

    // The subnet broadcast address of the interface that holds local_ip (address OR NOT
    // mask); for 127.0.0.1/8 that is 127.255.255.255. Throws DiscoveryError when local_ip is
    // not a dotted IPv4 address, when no interface holds it or the table cannot be read (the
    // limited broadcast 255.255.255.255 would leave by whichever interface the system picks,
    // not by the one the user chose), and when a loopback address would broadcast outside
    // loopback.
    boost::asio::ip::address_v4 GetBroadcastAddress() const;

    // Sends the framed "CONTAVAIL" message with local_ip and ",38001" as one datagram to UDP
    // port 38000 of the broadcast address. Throws DiscoveryError when there is no network
    // (local_ip "0.0.0.0"), when local_ip is not an address, or when the socket cannot be
    // opened, set up or the datagram cannot be sent.
    void SendBroadcast() const;

    // The exact datagram SendBroadcast sends.
    std::string BroadcastMessage() const;

    std::string local_ip;  // the address discovery uses, or "0.0.0.0"
    std::string host_ip;   // the host-name lookup's result, kept in every case

private:
    std::shared_ptr<const ILocalAddressTable> address_table;
};
