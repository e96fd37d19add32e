#pragma once
// The scalability ports of the machine, read from the port table that the
// firmware leaves in the extended BIOS data area, and the chip registers
// behind them. Physical memory is reached only through libphysread, loaded
// at run time.
#include <cstdint>
#include <plugin/PluginManager.h>

namespace NQORVTAVIX20 {
namespace NScalenode {

class TScalenodePort {
public:
  static const unsigned kPortCount = 72;

  TScalenodePort();
  explicit TScalenodePort(TPluginManagerProvider* provider);
  // Neither closes the driver nor unloads the reader: DeInit does.
  ~TScalenodePort();

  // Loads the reader and opens the driver.
  bool Init();
  // Closes the driver and unloads the reader.
  bool DeInit();
  // True when the port table was found and read.
  bool CollectPortData();
  // One value of one port, chosen by the selector.
  unsigned int GetPortData(unsigned short selector, unsigned short port);

  // 4 bytes at a physical address; flag 0x4000 marks a little-endian
  // register. `ok`, when given, learns whether every byte was read (a failed
  // read gives the value of four zero bytes).
  unsigned int r32(unsigned short flags, unsigned int address, bool* ok = nullptr);
  // Two words; flag 0x8000 puts the word at the address in the high half.
  unsigned long long r64(unsigned short flags, unsigned int address, bool* ok = nullptr);
  static unsigned int lesw(unsigned int value);
  // The index into the port-text tables.
  static unsigned int n72tom18(unsigned int index);

  bool PhysreadLoad();
  bool PhysreadUnLoad();

private:
  struct TPortRecord {
    uint32_t baseAddress;
    uint32_t reserved[2];
    uint8_t node; // 255: port absent
    uint8_t portNumber;
    uint8_t chipId;
    uint8_t attribute;
    uint8_t peerChip;
    uint8_t peerPort;
    uint8_t peerIndex;
    uint8_t kind;
    uint8_t spare;
  };

  typedef int (*TNoArgument)();
  typedef int (*TRead)(void*, uint32_t, uint32_t);
  typedef int (*TSearch)(const void*, uint32_t, uint32_t, uint32_t, uint32_t*);

  void ResetRecords();
  bool ReadTable();
  bool NotFound();
  // Bytes at a physical address, read a page at a time; dest is zeroed first.
  bool ReadBytes(uint64_t address, unsigned char* dest, uint32_t length);
  bool RegisterBaseValid(uint32_t base) const;
  bool IdentificationWord(uint32_t* word);
  unsigned int Answer(unsigned short selector, unsigned short port);
  unsigned int RegisterRead(unsigned short selector, const TPortRecord& record);
  unsigned int Family();
  unsigned int ExternalPort(unsigned int index) const;
  void Log(int severity, const char* text) const;

  TPluginManagerProvider* fProvider = nullptr;
  uint8_t fMaxNode = 0;
  TPortRecord fPorts[kPortCount];
  uint32_t fChipsetGeneration = 255;
  uint8_t fScalEntryCount = 0;
  void* fLibHandle = nullptr;
  TNoArgument fPhysReadIsInitialized = nullptr;
  TNoArgument fPhysReadOpen = nullptr;
  TNoArgument fPhysReadClose = nullptr;
  TRead fPhysReadRead = nullptr;
  TSearch fPhysReadSearch = nullptr;
  // Register addresses come from the table: none is read before it is found.
  bool fTableFound = false;
};

} // namespace NScalenode
} // namespace NQORVTAVIX20
