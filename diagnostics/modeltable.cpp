/*
 * Maps USB vendor and product ids to Caldera's model rows. DeviceModelTable holds the rows, and
 * FindDeviceModel turns an id pair into a row number. The refresh uses that number to rename a
 * device, probe its firmware version and spot GPS receivers.
 */
#include "diagnostics/modeltable.h"

#include "common/qvnconstants.h"

namespace qvn::caldera {

// The row order is the numbering that FindDeviceModel returns. Row 0 is a blank sentinel that the
// search skips. Only rows 18 to 22 have query_version 1, so only those models get the firmware
// version probe.
const std::array<our_devices_type, DeviceModelCount + 1> DeviceModelTable = {{
    {0, 0, "", 0, 0},
    {SILABS_VENDOR_ID, QVN_PRODUCT_ID_A, "Linkvaro", 1, 0},
    {SILABS_VENDOR_ID, QVN_PRODUCT_ID_B, "Ampvex", 1, 0},
    {SILABS_VENDOR_ID, QVN_PRODUCT_ID_C, "Cablune", 1, 0},
    {QVN_VENDOR_ID, 0x000D, "Debrik-R3", 0, 0},
    {FTDI_VENDOR_ID, QVN_PRODUCT_ID_E, "Debrik-R2", 0, 0},
    {FTDI_VENDOR_ID, QVN_PRODUCT_ID_F, "Debrik-R1", 0, 0},
    {FTDI_VENDOR_ID, QVN_PRODUCT_ID_G, "Flashor-Q", 0, 0},
    {FTDI_VENDOR_ID, QVN_PRODUCT_ID_H, "Carrigo", 0, 0},
    {FTDI_VENDOR_ID, QVN_PRODUCT_ID_J, "Octoburn", 0, 0},
    {QVN_VENDOR_ID, 0x0002, "Linkvaro-Vexlo Sound", 1, 0},
    {QVN_VENDOR_ID, 0x0003, "Linkvaro-Vexlo rig control", 1, 0},
    {QVN_VENDOR_ID, 0x0001, "Ampscope", 1, 0},
    {QVN_VENDOR_ID, QVN_PID_BOOTLOADER, "QVN Bootloader", 1, 0},
    {FTDI_VENDOR_ID, QVN_PRODUCT_ID_K, "Linkvaro Pairo", 1, 0},
    {PROLIFIC_VENDOR_ID, 0x2303, "USB/SRS232 cable", 1, 0},
    {FTDI_VENDOR_ID, 0x6010, "Hushpair", 1, 0},
    {QVN_VENDOR_ID, QVN_PID_VANTOR, "Linkvaro-Vantor", 1, 0},
    {QVN_VENDOR_ID, 0x0010, "QVN Strovel Q8", 1, 1},
    {QVN_VENDOR_ID, 0x0011, "QVN Halvane+", 1, 1},
    {QVN_VENDOR_ID, 0x0013, "QVN Zentra Voltarch", 1, 1},
    {QVN_VENDOR_ID, 0x0014, "QVN Sepvolt+", 1, 1},
    {QVN_VENDOR_ID, 0x0015, "QVN Feedmast Mondo", 1, 1},
    {UBLOX_VENDOR_ID, 0x01A7, "GPS Unit", 1, 0},
}};

int FindDeviceModel(quint16 vid, quint16 pid)
{
    // The scan starts at row 1, so a 0/0 pair never matches the sentinel and gives -1. When two
    // rows share an id pair, the lower row wins.
    for (int row = 1; row <= DeviceModelCount; ++row)
        if (DeviceModelTable[size_t(row)].vid == vid && DeviceModelTable[size_t(row)].pid == pid)
            return row;
    return -1;
}

}  // namespace qvn::caldera
