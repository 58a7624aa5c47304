// Serial-port listing and bridge lookup on a fake sysfs tree laid out like the kernel's:
// /sys/class/tty/NAME are links into /sys/devices, and a USB serial port's device sits
// below the USB interface, below the USB device that holds idVendor and idProduct.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/serial_ports.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The sysfs tree is built under a temporary root, and every class/tty entry is a relative symlink
// into devices, so the tree stays valid wherever the TempDir lies.
class FakeSysfs {
public:
    // class/tty is created up front, so a tree with no ports still has the folder the listing
    // reads.
    explicit FakeSysfs(const fs::path& root) : root(root) { fs::create_directories(root / "class" / "tty"); }

    // A USB serial port: devices/pci0000:00/.../usbN/N-P/N-P:1.0/ttyUSBk/tty/ttyUSBk
    void AddUsbPort(const std::string& name, const std::string& usb_port, const std::string& vid,
                    const std::string& pid) {
        // The ids sit two levels above the port device (usb_device, then the ":1.0" interface,
        // then the port), so a lookup must walk upward from the tty's device link to reach them.
        const fs::path usb_device = root / "devices/pci0000:00/0000:00:14.0/usb1" / usb_port;
        const fs::path interface_dir = usb_device / (usb_port + ":1.0");
        const fs::path port_device = interface_dir / name;
        fs::create_directories(port_device / "tty" / name);
        vn2test::WriteFile(usb_device / "idVendor", vid + "\n");
        vn2test::WriteFile(usb_device / "idProduct", pid + "\n");
        Link(name, port_device / "tty" / name);
        // The device link is relative from tty/NAME back to the port device, so
        // class/tty/NAME/device resolves to the port device.
        fs::create_directory_symlink(fs::relative(port_device, port_device / "tty" / name),
                                     port_device / "tty" / name / "device");
    }

    // A legacy UART slot; type 0 means no chip there.
    void AddLegacyPort(const std::string& name, const std::string& type) {
        const fs::path port_device = root / "devices/platform/serial8250" / name;
        const fs::path tty_dir = root / "devices/platform/serial8250/tty" / name;
        fs::create_directories(tty_dir);
        fs::create_directories(port_device);
        // Type "0" marks an empty UART slot, which the listing leaves out (ttyS1 below).
        vn2test::WriteFile(tty_dir / "type", type + "\n");
        fs::create_directory_symlink(fs::relative(port_device, tty_dir), tty_dir / "device");
        Link(name, tty_dir);
    }

    // A virtual terminal: no device behind it.
    void AddVirtual(const std::string& name) {
        // No device link is made, so even a name like ttyS9 is not listed as a port.
        const fs::path dir = root / "devices/virtual/tty" / name;
        fs::create_directories(dir);
        Link(name, dir);
    }

private:
    void Link(const std::string& name, const fs::path& target) {
        const fs::path link = root / "class" / "tty" / name;
        fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
    }

    fs::path root;
};

// In the expected order ttyUSB2 comes before ttyUSB10, so numeric suffixes compare as numbers;
// plain text order would put "ttyUSB10" first. ACM, S and USB follow alphabetical order.
TEST(SerialPorts, ListsUsbAcmAndRealLegacyPortsInOrder) {
    vn2test::TempDir dir;
    FakeSysfs sys(dir.path());
    sys.AddUsbPort("ttyUSB10", "1-3", "0403", "6001");
    sys.AddUsbPort("ttyUSB2", "1-2", "1a86", "7523");
    sys.AddUsbPort("ttyACM0", "1-4", "2341", "0043");
    sys.AddLegacyPort("ttyS0", "4");
    sys.AddLegacyPort("ttyS1", "0");
    sys.AddVirtual("tty1");
    sys.AddVirtual("ttyprintk");
    sys.AddVirtual("ttyS9");  // no device: not a port
    const std::vector<std::string> expected = {"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"};
    EXPECT_EQ(ListSerialPorts(dir.path()), expected);
}

TEST(SerialPorts, FindsTheBridgeByWalkingUpToItsUsbIds) {
    vn2test::TempDir dir;
    FakeSysfs sys(dir.path());
    sys.AddUsbPort("ttyUSB0", "1-3", "0403", "6001");
    sys.AddUsbPort("ttyUSB1", "1-2", "1a86", "7523");
    sys.AddLegacyPort("ttyS0", "4");
    // The ids are reported as VID_xxxx&PID_xxxx in upper-case hex ("1a86" becomes "1A86"); a
    // legacy port has no USB ids and gives "".
    EXPECT_EQ(UsbIdOfTty(dir.path(), "ttyUSB1"), "VID_1A86&PID_7523");
    EXPECT_EQ(UsbIdOfTty(dir.path(), "ttyUSB0"), "VID_0403&PID_6001");
    EXPECT_EQ(UsbIdOfTty(dir.path(), "ttyS0"), "");
    // Only ttyUSB1 carries 1a86/7523, and that is the port returned as the bridge.
    EXPECT_EQ(FindBridgePort(dir.path()), "/dev/ttyUSB1");
}

TEST(SerialPorts, FirstOfSeveralBridgesAndNoBridge) {
    vn2test::TempDir dir;
    FakeSysfs sys(dir.path());
    // Upper-case "1A86" still matches, so the ids compare without regard to case.
    sys.AddUsbPort("ttyUSB3", "1-5", "1A86", "7523");
    sys.AddUsbPort("ttyUSB1", "1-6", "1a86", "7523");
    // ttyUSB1 wins over ttyUSB3 although ttyUSB3 was added first, so the choice follows listing
    // order, not the order the ports were added.
    EXPECT_EQ(FindBridgePort(dir.path()), "/dev/ttyUSB1");

    vn2test::TempDir other;
    FakeSysfs none(other.path());
    none.AddUsbPort("ttyUSB0", "1-3", "0403", "6001");
    EXPECT_EQ(FindBridgePort(other.path()), "");
}

TEST(SerialPorts, MissingTreeIsAnEmptyList) {
    vn2test::TempDir dir;
    // A root that does not exist gives an empty list and an empty bridge, with no error thrown.
    EXPECT_TRUE(ListSerialPorts(dir / "nothing").empty());
    EXPECT_EQ(FindBridgePort(dir / "nothing"), "");
}

}  // namespace

namespace {

TEST(SerialPortList, FixedListStandsInAndNullRestoresTheMachine) {
    // A fixed list is installed as the process-wide provider, and both of its answers are returned
    // as given.
    SetSerialPortList(
        std::make_shared<FixedSerialPortList>(std::vector<std::string>{"/dev/pts/9"}, "/dev/pts/9"));
    EXPECT_EQ(SerialPortList()->ListPorts(), std::vector<std::string>{"/dev/pts/9"});
    EXPECT_EQ(SerialPortList()->BridgePort(), "/dev/pts/9");
    // nullptr puts back the sysfs-backed provider, as the dynamic_cast confirms; this also keeps
    // later tests from seeing the fixed list.
    SetSerialPortList(nullptr);
    EXPECT_NE(dynamic_cast<const SysfsSerialPortList*>(SerialPortList().get()), nullptr);
}

}  // namespace
