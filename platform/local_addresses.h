#pragma once
// The PC's IPv4 interface addresses and net masks. The system answer comes from
// getifaddrs; tests put a fixed table in its place so that nothing depends on (or sends
// from) the machine's real interfaces.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One IPv4 address of one interface. Address and mask are in host byte order, so that
// comparing two addresses compares them numerically.
struct IPv4InterfaceAddress {
    std::uint32_t address = 0;
    std::uint32_t netmask = 0xFFFFFFFFu;
    std::string interface_name;
};

// Raised when the system cannot be asked for its address table.
class AddressTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ILocalAddressTable {
public:
    virtual ~ILocalAddressTable() = default;
    // Every IPv4 address of every interface, in the order the system reports them.
    // Throws AddressTableError when the table cannot be read.
    virtual std::vector<IPv4InterfaceAddress> ReadIPv4Table() const = 0;
};

// The machine's own table (getifaddrs), in the calling thread's network namespace.
class SystemLocalAddressTable : public ILocalAddressTable {
public:
    std::vector<IPv4InterfaceAddress> ReadIPv4Table() const override;
};

// A table given in advance (tests, demos on loopback).
class FixedLocalAddressTable : public ILocalAddressTable {
public:
    explicit FixedLocalAddressTable(std::vector<IPv4InterfaceAddress> rows) : rows(std::move(rows)) {}
    std::vector<IPv4InterfaceAddress> ReadIPv4Table() const override { return rows; }

private:
    std::vector<IPv4InterfaceAddress> rows;
};

// The table the program asks: the system's unless a test has put another in its place.
std::shared_ptr<const ILocalAddressTable> LocalAddressTable();
// Puts `table` in place of the system table; null restores the system table.
void SetLocalAddressTable(std::shared_ptr<const ILocalAddressTable> table);

// The rows in ascending numeric address order (stable for equal addresses).
std::vector<IPv4InterfaceAddress> SortByAddress(std::vector<IPv4InterfaceAddress> rows);

// Every bit that the mask leaves free set to one: address OR NOT mask.
std::uint32_t BroadcastAddressOf(std::uint32_t address, std::uint32_t netmask);

// Strict dotted-quad text: four decimal numbers 0..255 without leading zeros, nothing else.
std::optional<std::uint32_t> ParseIPv4(std::string_view text);
std::string FormatIPv4(std::uint32_t address);
// A row from dotted texts, for tables written by hand; throws std::invalid_argument on a
// text that is not a dotted quad.
IPv4InterfaceAddress MakeIPv4InterfaceAddress(std::string_view address, std::string_view netmask,
                                              std::string interface_name = {});
