/*
 * Lists the machine's serial ports by scanning sysfs class/tty, keeping ttyUSB and ttyACM entries
 * that have a device link and ttyS entries only when their UART type is non-zero, sorted by prefix
 * and then number. A port's USB ID is found by walking its canonical device path upward to the
 * first folder holding idVendor and idProduct. FindBridgePort joins the two and returns the first
 * listed port whose ID contains the wanted text. A mutex-guarded override lets a test replace the
 * process-wide list; without one, a single static sysfs list is handed out.
 */
#include "platform/serial_ports.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <mutex>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

struct TtyName {
    std::string prefix;  // "ttyACM", "ttyS", "ttyUSB"
    unsigned number = 0;
    std::string name;
};

// Accepts only a known prefix followed by a decimal number that fills the rest of the name, so
// "ttyUSB12" gives ttyUSB and 12, while "ttyUSB" or "ttyUSB1a" fail. A prefix match with a bad
// suffix returns false at once instead of trying the remaining prefixes.
bool SplitTtyName(const std::string& name, TtyName& out) {
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        const std::string p = prefix;
        if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0)
            continue;
        const char* first = name.data() + p.size();
        const char* last = name.data() + name.size();
        unsigned n = 0;
        auto [end, ec] = std::from_chars(first, last, n);
        if (ec != std::errc() || end != last)
            return false;
        out = {p, n, name};
        return true;
    }
    return false;
}

// Trailing whitespace, including a stray "\r", is trimmed so sysfs values compare as plain text; a
// missing or empty file gives "".
std::string ReadFirstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

bool HasDevice(const fs::path& tty_dir) {
    std::error_code ec;
    return fs::exists(tty_dir / "device", ec);
}

// The serial core leaves a ttyS entry for every possible legacy port; "type" 0 means that
// no UART answered there.
bool IsRealLegacyPort(const fs::path& tty_dir) {
    if (!HasDevice(tty_dir))
        return false;
    const std::string type = ReadFirstLine(tty_dir / "type");
    return !type.empty() && type != "0";
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<std::string> ListSerialPorts(const fs::path& sysfs_root, const std::string& dev_dir) {
    std::vector<TtyName> found;
    std::error_code ec;
    const fs::path class_dir = sysfs_root / "class" / "tty";
    // The loop stops at the first error and keeps what it found so far; a missing class folder
    // yields an empty list.
    for (fs::directory_iterator it(class_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        TtyName tty;
        if (!SplitTtyName(name, tty))
            continue;
        const bool usable = tty.prefix == "ttyS" ? IsRealLegacyPort(it->path()) : HasDevice(it->path());
        if (usable)
            found.push_back(tty);
    }
    // Prefixes compare as text and numbers as integers, so ttyACM sorts before ttyS before ttyUSB,
    // and ttyUSB2 comes before ttyUSB10.
    std::sort(found.begin(), found.end(), [](const TtyName& a, const TtyName& b) {
        return std::tie(a.prefix, a.number) < std::tie(b.prefix, b.number);
    });
    std::vector<std::string> names;
    for (const auto& tty : found)
        names.push_back(dev_dir + "/" + tty.name);
    return names;
}

std::string UsbIdOfTty(const fs::path& sysfs_root, const std::string& tty_name) {
    std::error_code ec;
    fs::path dir = fs::canonical(sysfs_root / "class" / "tty" / tty_name / "device", ec);
    if (ec)
        return {};
    // The root is made canonical so the upward walk can stop on reaching it; the device path is
    // already resolved, so an unresolved root could never compare equal.
    const fs::path root = fs::canonical(sysfs_root, ec);
    if (ec)
        return {};
    // Walk up towards the root: the tty's device is an interface of the USB device, which
    // holds the IDs one or two levels higher.
    while (!dir.empty() && dir != root && dir != dir.root_path()) {
        if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
            const std::string vid = ReadFirstLine(dir / "idVendor");
            const std::string pid = ReadFirstLine(dir / "idProduct");
            // An empty ID file ends the search instead of looking higher up.
            if (vid.empty() || pid.empty())
                return {};
            return "VID_" + Upper(vid) + "&PID_" + Upper(pid);
        }
        dir = dir.parent_path();
    }
    return {};
}

std::string FindBridgePort(const fs::path& sysfs_root, const std::string& usb_id,
                           const std::string& dev_dir) {
    for (const std::string& device : ListSerialPorts(sysfs_root, dev_dir)) {
        const std::string name = fs::path(device).filename().string();
        // This is a substring match, so "VID_1A86" alone matches any product of that vendor, and
        // an empty usb_id matches the first listed port.
        if (UsbIdOfTty(sysfs_root, name).find(usb_id) != std::string::npos)
            return device;
    }
    return {};
}

namespace {

std::mutex port_list_mutex;
std::shared_ptr<const ISerialPortList> port_list_override;

}  // namespace

std::shared_ptr<const ISerialPortList> SerialPortList() {
    std::lock_guard lock(port_list_mutex);
    if (port_list_override)
        return port_list_override;
    // Built once on the first call made without an override, then reused, including after an
    // override is cleared.
    static const auto system_list = std::make_shared<const SysfsSerialPortList>();
    return system_list;
}

void SetSerialPortList(std::shared_ptr<const ISerialPortList> list) {
    std::lock_guard lock(port_list_mutex);
    port_list_override = std::move(list);
}
