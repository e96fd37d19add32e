/*
 * Sends ATA register sets for IDENTIFY DEVICE and the SMART subcommands through a fresh
 * ataInterface on the device's descriptor. Identify, attribute and threshold replies land in a
 * scratch sector from which the wanted bytes are taken. The error log goes straight into the
 * caller's block, and the status is judged from returned register bytes alone.
 */
#include "Smart.h"
#include <cstring>
#include <memory>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

namespace {

const int32_t kSector = 512;

// Zeroed, so bytes a command leaves unwritten read as 0.
std::unique_ptr<unsigned char[]> Sector() {
  std::unique_ptr<unsigned char[]> sector(new unsigned char[kSector]);
  std::memset(sector.get(), 0, kSector);
  return sector;
}

} // namespace

std::string smartInterface::getSerialNumber(scsiDevice* device, std::string* model) {
  const unsigned char registers[7] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xec};
  auto reply = Sector();
  ataInterface().executeCommand(device->fd, registers, reply.get(), kSector);
  if (model)
    *model = SwappedText(reply.get(), 54, 40);
  return SwappedText(reply.get(), 20, 20);
}

void smartInterface::getSMARTAttribs(scsiDevice* device, smartAttributeBuffer* attributes) {
  // Feature 0xd0 selects READ DATA under SMART command 0xb0, which requires 0x4f and 0xc2 in LBA
  // mid and high.
  const unsigned char registers[7] = {0xd0, 0x01, 0x00, 0x4f, 0xc2, 0x00, 0xb0};
  auto reply = Sector();
  ataInterface().executeCommand(device->fd, registers, reply.get(), kSector);
  // Skips the two-byte revision number, so sector byte 2 becomes block offset 0.
  std::memcpy(attributes->bytes, reply.get() + 2, sizeof(attributes->bytes));
}

void smartInterface::getSMARTThresholds(scsiDevice* device, _smartThreshold* thresholds) {
  const unsigned char registers[7] = {0xd1, 0x01, 0x01, 0x4f, 0xc2, 0x00, 0xb0};
  auto reply = Sector();
  ataInterface().executeCommand(device->fd, registers, reply.get(), kSector);
  std::memcpy(thresholds->bytes, reply.get() + 2, sizeof(thresholds->bytes));
}

void smartInterface::getSMARTLog(scsiDevice* device, ata_smart_errorlog* log) {
  // LBA low 0x01 is the address of the summary error log.
  const unsigned char registers[7] = {0xd5, 0x01, 0x01, 0x4f, 0xc2, 0x00, 0xb0};
  ataInterface().executePassThroughCmd(device->fd, registers, log->bytes, sizeof(log->bytes));
}

uint8_t smartInterface::getSMARTStatus(scsiDevice* device) {
  const unsigned char registers[7] = {0xda, 0x00, 0x00, 0x4f, 0xc2, 0x00, 0xb0};
  unsigned char reply[8] = {};
  ataInterface().executeCommand(device->fd, registers, reply, sizeof(reply));
  const unsigned char mid = reply[3], high = reply[4];
  // The drive answers with the signature as sent while no threshold is
  // exceeded, and with it inverted when one is.
  if (mid == 0x4f && high == 0xc2)
    return 0;
  // Both bytes must match: 0xf4 with 0xc2 gives 2.
  if (mid == 0xf4 && high == 0x2c)
    return 1;
  DeviceDebug("SMART Status return something I didn't recognize...");
  return 2;
}

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
