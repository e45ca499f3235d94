#pragma once
// USB identifiers of the maker's products. The maker's vendor id and the
// product ids its products carry under the chip vendors' ids are declared
// once here and used by name everywhere, tests included (tests spell them as
// text through testing/usbids.h).
//
// Files that are not C++ necessarily repeat the values and must change with
// them. Tests that read one of them build the ids they expect from these
// constants, so a file left behind shows up as a failing test (no test reads
// the udev rules or the documentation):
//   udev/60-quorvane.rules                     vendor id, boot loader
//   testing/hosts/basic/registry/HKLM.reg      vendor id, Vantor
//   testing/umockdev/composite.umockdev        vendor id, Vantor
//   testing/umockdev/unbound.umockdev          vendor id, boot loader
//   testing/umockdev/usb-audio.umockdev        vendor id
//   testing/drivers/qvndrivers.csv             products A, B, C, E, G
//   testing/drivers/QVNSERIAL/qvnserial.inf    products A, B
//   testing/drivers/QvnFtdi/QVNFTDI.inf        products E, G
//   testing/drivers/QVNXPONLY/QVNXPONLY.inf    product C
//   docs/host-store.md                         vendor id, Vantor (examples)

#include <cstdint>

namespace qvn {

// The maker's own USB vendor id.
constexpr std::uint16_t QVN_VENDOR_ID = 0x1FC9;

// Chip vendors whose ids the maker's products carry.
constexpr std::uint16_t SILABS_VENDOR_ID = 0x10C4;
constexpr std::uint16_t FTDI_VENDOR_ID = 0x0403;
constexpr std::uint16_t PROLIFIC_VENDOR_ID = 0x067B;
constexpr std::uint16_t UBLOX_VENDOR_ID = 0x1546;

// Product ids A to K (no I): nine distinct values, none 0x6010.
constexpr std::uint16_t QVN_PRODUCT_ID_A = 0x8A51;  // Linkvaro (Silicon Labs)
constexpr std::uint16_t QVN_PRODUCT_ID_B = 0x8A52;  // Ampvex (Silicon Labs)
constexpr std::uint16_t QVN_PRODUCT_ID_C = 0x8A53;  // Cablune (Silicon Labs)
constexpr std::uint16_t QVN_PRODUCT_ID_E = 0xE6A1;  // Debrik-R2 (FTDI)
constexpr std::uint16_t QVN_PRODUCT_ID_F = 0xE6A2;  // Debrik-R1 (FTDI)
constexpr std::uint16_t QVN_PRODUCT_ID_G = 0xE6A3;  // Flashor-Q (FTDI)
constexpr std::uint16_t QVN_PRODUCT_ID_H = 0xE6A4;  // Carrigo (FTDI)
constexpr std::uint16_t QVN_PRODUCT_ID_J = 0xE6A5;  // Octoburn (FTDI)
constexpr std::uint16_t QVN_PRODUCT_ID_K = 0xE6A6;  // Linkvaro Pairo (FTDI)

// Products under the maker's own vendor id.
constexpr std::uint16_t QVN_PID_BOOTLOADER = 0x000F;
constexpr std::uint16_t QVN_PID_VANTOR = 0x001A;

}  // namespace qvn
