#pragma once
// The serial ports of the machine and the port of the speaker's USB serial bridge, read from
// sysfs. Nothing here opens a port: on Linux an open raises DTR and RTS, which would reset
// the microcontroller behind the bridge.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The USB ID of the bridge in the speaker, in the form the user's documents quote it.
inline constexpr const char* kTovekBridgeUsbId = "VID_1A86&PID_7523";

// The device names (for example "/dev/ttyUSB0") of the serial ports below `sysfs_root`
// (normally "/sys"): every ttyUSB* and ttyACM* with a device behind it, and every ttyS* whose
// UART the kernel found (its "type" is not 0). Ordered by kind, then by number; a port the
// tree cannot describe is left out, never an error.
std::vector<std::string> ListSerialPorts(const std::filesystem::path& sysfs_root = "/sys",
                                         const std::string& dev_dir = "/dev");

// "VID_xxxx&PID_yyyy" (upper case) of the USB device a tty belongs to, found by walking up
// its sysfs device to the first folder with idVendor and idProduct; empty when the port is
// not on USB or the tree cannot be read.
std::string UsbIdOfTty(const std::filesystem::path& sysfs_root, const std::string& tty_name);

// The device name of the first listed port whose USB ID contains `usb_id`, or an empty text.
std::string FindBridgePort(const std::filesystem::path& sysfs_root = "/sys",
                           const std::string& usb_id = kTovekBridgeUsbId,
                           const std::string& dev_dir = "/dev");

// The port list the TOVEK window asks: the machine's (sysfs) unless a test or a demo has put
// another in its place (an emulator's pseudo-terminal has no sysfs entry of its own).
class ISerialPortList {
public:
    virtual ~ISerialPortList() = default;
    virtual std::vector<std::string> ListPorts() const = 0;
    // The device name of the speaker's USB serial bridge, or an empty text.
    virtual std::string BridgePort() const = 0;
};

class SysfsSerialPortList : public ISerialPortList {
public:
    explicit SysfsSerialPortList(std::filesystem::path sysfs_root = "/sys")
        : sysfs_root(std::move(sysfs_root)) {}
    std::vector<std::string> ListPorts() const override { return ListSerialPorts(sysfs_root); }
    std::string BridgePort() const override { return FindBridgePort(sysfs_root); }

private:
    std::filesystem::path sysfs_root;
};

class FixedSerialPortList : public ISerialPortList {
public:
    FixedSerialPortList(std::vector<std::string> ports, std::string bridge)
        : ports(std::move(ports)), bridge(std::move(bridge)) {}
    std::vector<std::string> ListPorts() const override { return ports; }
    std::string BridgePort() const override { return bridge; }

private:
    std::vector<std::string> ports;
    std::string bridge;
};

// The list in force; never null. Safe to call from any thread.
std::shared_ptr<const ISerialPortList> SerialPortList();
// Puts `list` in place of the machine's; null restores the machine's.
void SetSerialPortList(std::shared_ptr<const ISerialPortList> list);
