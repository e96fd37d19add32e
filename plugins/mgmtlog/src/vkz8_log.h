#pragma once
// The chip's event-log entries turned into readable texts.
//
// The chip reader copies one entry reply into a tag_VKZ8_CMD_STRUCT and asks
// parse_log_text for its text. Several entry types lay out their masks, and
// name their sensors, differently per host machine family (the chip's box
// identifier); the decoders ask the driver for it.
#include <string>
#include <utility>
#include <vector>

namespace NQORVTAVIX20 {
class SPLibrary;
}

// The reply bytes of one entry as the decoders read them.
struct tag_VKZ8_CMD_STRUCT {
  unsigned char reserved[4]; // not set, not read
  // The reply from its byte 2 on: time stamp (4 bytes), entry type, then
  // the type's data bytes D0, D1, ...; zeros after the reply.
  unsigned char data[100];
  unsigned char length; // reply length in bytes
};

// The decoders' output besides the text.
struct tag_SP_LOG_ENTRY_HEADER {
  unsigned char entryClass; // 4, or 51 for an "all is well" entry
  unsigned char length;     // text length plus one; 0 for a type without a decoder
};

// Where the decoders find the entry type and the first data byte.
const int kVKZ8TypeOffset = 4;
const int kVKZ8DataOffset = 5;
// The text buffer the decoders append to; at most one byte less of text.
const int kVKZ8TextSize = 100;
const int kVKZ8TextMax = kVKZ8TextSize - 1;

const unsigned char kEntryClassLog = 4;
const unsigned char kEntryClassNormal = 51;

// Entry types with a decoder.
enum {
  kVKZ8Fan = 0xA2,
  kVKZ8Power = 0xA3,
  kVKZ8Temperature = 0xA4,
  kVKZ8Dasd = 0xA5,
  kVKZ8Voltage = 0xA6,
  kVKZ8VoltageFault = 0xA7,
  kVKZ8Watchdog = 0xAD,
  kVKZ8Smi = 0xAE,
  kVKZ8External = 0xE1
};

// Decodes one entry into `text` (kVKZ8TextSize bytes, zeroed by the caller)
// by its type; an unknown type leaves it empty. Returns 4.
int parse_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);

int fan_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);
int power_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);
int temp_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);
int dasd_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);
int volt_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);
int volt_fault_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text,
                        NQORVTAVIX20::SPLibrary* sp);
int wdog_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);
int smi_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, NQORVTAVIX20::SPLibrary* sp);
int external_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text,
                      NQORVTAVIX20::SPLibrary* sp);

// The BIOS event codes of external entries and their messages, in table
// order; built when the library is loaded, read-only afterwards.
struct TVLMAlert {
  std::string code;
  std::string message;
};
extern const std::vector<TVLMAlert> fVLMAlerts;
