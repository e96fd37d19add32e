// The SDR walk, the dispatch, the single-LED blade, the memory cards and
// the byte-exact dumps, over per-case machine profiles (synthetic, inline).
#include <algorithm>
#include <cstdio>
#include "RequestLedSDR.h"
#include "ReaderTestSupport.h"
#include "testing/IpmiSim.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace glowtest;
using namespace readertest;

namespace {

// Covers the roads around the plain readers: the walk over the sensor data records that finds
// LEDs, the choice of reader in CollectData(), the blade with one LED, the memory card flags and
// the exact text of the dumps. SDRLine() and kReserve write the profile lines of a walk, and
// Walk() runs one and reduces it to a result, the kept record ids and the number of requests. A
// walk first reserves, then follows the next id in each reply until 0xFFFF; when it stops early it
// returns 1 but keeps what it has. Log checks depend on a mark taken just before the call.
class GlowBoardSideRoads : public ReaderTest {};

// Keeps the low byte only, so Hex(v) followed by Hex(v >> 8) writes a 16-bit value low byte first:
// 0x0102 gives 02 and then 01.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// A Get SDR answer for the request naming `requested`: the next record id,
// then the 15 record bytes (LED record: type C0, OEM type ED).
std::string SDRLine(unsigned requested, unsigned next, unsigned id, unsigned char type = 0xC0, unsigned char oem = 0xED,
                    unsigned char instance = 1, unsigned char led1 = 0x21, unsigned char led2 = 0x00,
                    const std::string& cc = "0") {
  // The bytes 34 12 repeat the reservation that kReserve hands out. SDRLine(0, 2, 1) answers the
  // request for 00 00 with next id 02 00 and a record that starts 01 00 51 C0. The last two bytes,
  // 01 02, are read back as color set 1 and location 2.
  return "ipmi 0x0A 0x23 data 34 12 " + Hex(requested) + " " + Hex(requested >> 8) + " -> cc " + cc + " " + Hex(next) +
         " " + Hex(next >> 8) + " " + Hex(id) + " " + Hex(id >> 8) + " 51 " + Hex(type) + " 10 00 00 00 " + Hex(oem) +
         " 07 " + Hex(instance) + " " + Hex(led1) + " " + Hex(led2) + " 01 02\n";
}

// Grants the reservation 34 12; a profile without this line, or with a shorter reply, gets no Get
// SDR request at all.
const std::string kReserve = "ipmi-driver 1\nipmi 0x0A 0x22 -> cc 0 34 12\n";

// One SDR walk over the current machine: its result, the record ids it
// kept, in order, and the Get SDR requests it sent.
struct TWalk {
  // Starts at -1, which is neither the 0 of a complete walk nor the 1 of one that stopped.
  int result = -1;
  std::vector<unsigned> ids;
  size_t requests = 0;
};

TWalk Walk() {
  // Emptied first, so the count below belongs to this walk alone.
  mgmtdriver::ClearRequestLog();
  std::vector<TLedSDR> records;
  TWalk walk;
  {
    // The inner block destroys the walker before the records are read, so they have to stand on
    // their own.
    TRequestLedSDR walker;
    walk.result = walker.IPMIGetAllLedSDRs(&records);
  }
  for (const TLedSDR& r : records)
    walk.ids.push_back(r.GetRecordID_MSB() * 256u + r.GetRecordID_LSB());
  for (const auto& r : mgmtdriver::RequestLogRecords())
    walk.requests += r.type == 0x23;
  return walk;
}

TEST_F(GlowBoardSideRoads, SDRWalk) {
  struct Case {
    const char* what;
    std::string profile;
    int result;
    std::vector<unsigned> ids; // record ids kept, in order
    size_t requests;           // Get SDR requests sent
    std::string message;
  };
  // Only the full value 0xFFFF ends the chain; 0x00FF and 0xFF00 each hold one FF byte and must be
  // followed. A record is kept when its type is C0 and its OEM type ED, so C0 with EE and 01 with
  // ED are both passed over, though their next ids are still used. In the chain that comes round,
  // record 1 was asked for as 0, so the walk knows it again by the id its reply carried and stops
  // before a third request.
  const std::vector<Case> cases = {
      {"next id FFFF at once", kReserve + SDRLine(0, 0xFFFF, 1), 0, {1}, 1, "Obtained the following LED entries."},
      {"00FF and FF00 do not end it",
       kReserve + SDRLine(0, 0x00FF, 1) + SDRLine(0x00FF, 0xFF00, 0xFF) + SDRLine(0xFF00, 0xFFFF, 0xFF00),
       0,
       {1, 0xFF, 0xFF00},
       3,
       "Number of LED SDRs is 3."},
      {"other records skipped",
       kReserve + SDRLine(0, 2, 1, 0xC0, 0xEE) + SDRLine(2, 3, 2, 0x01, 0xED) + SDRLine(3, 0xFFFF, 3),
       0,
       {3},
       3,
       "This is not an LED OEM SDR. Exiting TRequestLedSDR::IPMIGetLEDInstance()."},
      {"C5 mid-walk keeps the earlier records",
       kReserve + SDRLine(0, 2, 1) + SDRLine(2, 3, 2) + "ipmi 0x0A 0x23 data 34 12 03 00 -> cc 0xC5\n",
       1,
       {1, 2},
       3,
       "IPMI error in obtaining sensor data record header: Reservation Canceled or Invalid Reservation ID."},
      {"a chain coming round again",
       kReserve + SDRLine(0, 2, 1) + SDRLine(2, 1, 2),
       1,
       {1, 2},
       2,
       "SDR walk stopped: record ID 0x0001 seen before."},
      {"a driver failure on the third request",
       kReserve + SDRLine(0, 2, 1) + SDRLine(2, 3, 2) + "ipmi 0x0A 0x23 data 34 12 03 00 -> noanswer\n",
       1,
       {1, 2},
       3,
       "Failure in sending command to obtain SDR Header."},
      {"no reservation",
       "ipmi-driver 1\nipmi 0x0A 0x22 -> cc 0xC1\n",
       1,
       {},
       0,
       "IPMI error in reserving sensor data record: Invalid Command."},
      {"a reservation reply cut to one byte",
       "ipmi-driver 1\nipmi 0x0A 0x22 -> cc 0 34\n",
       1,
       {},
       0,
       "Reserve SDR reply of 1 bytes holds no reservation ID; SDR walk stopped."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(c.profile);
    const size_t mark = LogMark();
    const TWalk walk = Walk();
    EXPECT_EQ(c.result, walk.result);
    EXPECT_EQ(c.ids, walk.ids);
    EXPECT_EQ(c.requests, walk.requests);
    EXPECT_TRUE(Logged(mark, c.message)) << c.message;
    // The closing list of LEDs is written for a complete walk only, even when a stopped one kept
    // records.
    if (c.result != 0) {
      EXPECT_FALSE(Logged(mark, "Obtained the following LED entries."));
    }
  }
  // The fields of a kept record; entity instance 0 wraps to 255.
  Machine(kReserve + SDRLine(0, 0xFFFF, 0x0102, 0xC0, 0xED, 0, 2, 1));
  std::vector<TLedSDR> records;
  const size_t mark = LogMark();
  // Called directly instead of through Walk(), because the fields of the record are wanted and not
  // just its id.
  TRequestLedSDR walker;
  ASSERT_EQ(0, walker.IPMIGetAllLedSDRs(&records));
  ASSERT_EQ(1u, records.size());
  const TLedSDR& r = records[0];
  EXPECT_EQ(0x51, r.GetSDRVersion());
  EXPECT_EQ(0xC0, r.GetRecordType());
  EXPECT_EQ(0x10, r.GetRecordLength());
  EXPECT_EQ(0u, r.GetManufacturerID());
  EXPECT_EQ(0xED, r.GetOEMType());
  EXPECT_EQ(7, r.GetEntityID());
  EXPECT_EQ(255, r.GetEntityInstance());
  EXPECT_EQ(1, r.GetColorSet());
  EXPECT_EQ(2, r.GetLocation());
  // Both ids are sent low byte first as 02 01, which makes 1 * 256 + 2 = 258.
  EXPECT_TRUE(Logged(mark, "LedID 258. RecID 258. Entity 7 #255", ILogger::eDebug));
  // Byte-exact dumps: the reservation request in decimal groups of five,
  // a record reply in hexadecimal from the status byte on.
  EXPECT_TRUE(Logged(mark, "\n\t1 32 10 0 34 \n\t0 0 0 0 0 \n\t0 0 0 0 0 ", ILogger::eDebug));
  // The length 17 is two bytes of next id plus fifteen of record; the dump shows eighteen values
  // because it starts with the status byte 00.
  EXPECT_TRUE(Logged(mark, "Response Length = 17\nfRspBuf = 00 ff ff 02 01 51 c0 10 00 00 00 ed 07 00 02 01 01 02 ",
                     ILogger::eDebug));
}

// Replies cut around the second of three LED records (synthetic bytes;
// each record is 15 bytes long, all the walk asks for). A reply without
// the next record id ends the walk; a record that did not arrive whole is
// never read, and ipmitool, given the same cut record as its SDR file,
// refuses it too. A record whose own header says it is shorter is whole
// when that much arrived.
TEST_F(GlowBoardSideRoads, SDRWalkOverCutReplies) {
  // The fifth byte is the record's own length after a header of five bytes: 0x0A is 10, and 5 + 10
  // makes the fifteen bytes listed. SDRLine() sends 0x10, which would make 21, but the walk asks
  // for no more than fifteen and takes those as whole.
  const std::vector<unsigned char> first = {0x01, 0x00, 0x51, 0xC0, 0x0A, 0x57, 0x01, 0x00,
                                            0xED, 0x07, 0x01, 0x21, 0x00, 0x01, 0x02};
  const std::vector<unsigned char> second = {0x02, 0x00, 0x51, 0xC0, 0x0A, 0x57, 0x01, 0x00,
                                             0xED, 0x07, 0x02, 0x22, 0x00, 0x01, 0x03};
  // Length 4 makes this record whole at 5 + 4 = 9 bytes. Its OEM type EE means that it is not an
  // LED record even when it arrives complete.
  const std::vector<unsigned char> shortOEM = {0x02, 0x00, 0x51, 0xC0, 0x04, 0x57, 0x01, 0x00, 0xEE};
  // Writes three characters for each byte, a space and two digits; the resize of the reply further
  // down counts on that width.
  auto bytes = [](const std::vector<unsigned char>& b, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < b.size(); ++i)
      text += " " + Hex(b[i]);
    return text;
  };
  // Left empty when the simulator is not installed; the walk is still checked, only the comparison
  // with ipmitool drops out.
  std::unique_ptr<tavixtest::IpmiSim> sim;
  if (!tavixtest::IpmiSim::Installed())
    std::cout << "ipmi_sim is not installed: ipmitool's verdicts are not compared\n";
  else
    sim.reset(new tavixtest::IpmiSim(TAVIX_TEST_DATA_DIR "/led_sdrs.cmds"));
  tavixtest::TempDir dir;
  struct Case {
    int replyLength; // bytes after the completion code: next id, then the record
    const std::vector<unsigned char>* record;
    int result;
    std::vector<unsigned> ids;
    size_t requests;
    std::string message;
    ILogger::ETAVIXLogSeverity severity;
  };
  const std::string said = "Get SDR reply for record ID 0x0002 ";
  const std::string noNext = " bytes holds no next record ID; SDR walk stopped.";
  const std::string skipped = " of 15 record bytes; record skipped.";
  const ILogger::ETAVIXLogSeverity status = ILogger::eStatus;
  // With 0 or 1 bytes the next id is missing, so the walk ends with result 1 after two requests.
  // From 2 bytes on it can continue: the cut record 2 is skipped and record 3 is still read. A
  // reply of 6 stops just before the length byte, 7 just after it, 16 is one byte short of whole
  // and 17 is whole. The short record is cut at 10, with 8 of 9 bytes, and whole at 11.
  const std::vector<Case> cases = {
      {0, &second, 1, {1}, 2, said + "of 0" + noNext, status},
      {1, &second, 1, {1}, 2, said + "of 1" + noNext, status},
      {2, &second, 0, {1, 3}, 3, said + "cut short: 0" + skipped, status},
      {3, &second, 0, {1, 3}, 3, said + "cut short: 1" + skipped, status},
      {6, &second, 0, {1, 3}, 3, said + "cut short: 4" + skipped, status},
      {7, &second, 0, {1, 3}, 3, said + "cut short: 5" + skipped, status},
      {16, &second, 0, {1, 3}, 3, said + "cut short: 14" + skipped, status},
      {17, &second, 0, {1, 2, 3}, 3, "Number of LED SDRs is 3.", ILogger::eDebug},
      {10, &shortOEM, 0, {1, 3}, 3, said + "cut short: 8 of 9 record bytes; record skipped.", status},
      {11,
       &shortOEM,
       0,
       {1, 3},
       3,
       "This is not an LED OEM SDR. Exiting TRequestLedSDR::IPMIGetLEDInstance().",
       ILogger::eVerbose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("reply of " + std::to_string(c.replyLength) + " bytes");
    // The test for more than 2 keeps the subtraction from going negative, which the cast to size_t
    // would turn into a huge count.
    const size_t recordBytes = c.replyLength > 2 ? static_cast<size_t>(c.replyLength - 2) : 0;
    std::string reply = " 03 00" + bytes(*c.record, recordBytes);
    // Cuts the next id itself for the shortest replies: length 0 leaves nothing, length 1 leaves
    // 03. Longer replies already have three characters per byte and stay as they are. A new case
    // must not ask for more bytes than its record holds plus two, as resize would then pad with
    // null characters.
    reply.resize(3 * static_cast<size_t>(c.replyLength));
    // Record 1 arrives whole and points to 2, the cut reply still points to 3, and record 3 ends
    // the chain. Finding 3 among the kept ids proves that the walk went on.
    Machine(kReserve + "ipmi 0x0A 0x23 data 34 12 00 00 -> cc 0 02 00" + bytes(first, 15) + "\n" +
            "ipmi 0x0A 0x23 data 34 12 02 00 -> cc 0" + reply + "\n" + SDRLine(3, 0xFFFF, 3));
    const size_t mark = LogMark();
    const TWalk walk = Walk();
    EXPECT_EQ(c.result, walk.result);
    EXPECT_EQ(c.ids, walk.ids);
    EXPECT_EQ(c.requests, walk.requests);
    // For the short record the limit is its nine bytes, not fifteen, so a reply of 11 does not
    // count as cut.
    const bool cut = recordBytes < std::min<size_t>(c.record->size(), 15);
    EXPECT_TRUE(Logged(mark, c.message, c.severity)) << c.message;

    // With no record byte there is nothing for ipmitool to refuse.
    if (!sim || recordBytes == 0)
      continue;
    ASSERT_TRUE(sim->Started()) << sim->StartError();
    const std::string file = dir.file("sdr-" + std::to_string(c.replyLength) + ".bin");
    // The file holds the whole first record and then the cut one, so a complaint from ipmitool can
    // only concern the second. The string serves as a byte buffer here and may contain zeros.
    std::string sdrs(first.begin(), first.end());
    sdrs.append(c.record->begin(), c.record->begin() + static_cast<long>(recordBytes));
    ASSERT_TRUE(tavixtest::WriteFile(file, sdrs));
    const tavixtest::IpmiToolReply list = tavixtest::IpmitoolSdrListFromFile(*sim, file);
    if (list.missing) {
      std::cout << "ipmitool is missing: its verdicts are not compared\n";
      // Dropping the simulator makes the remaining cases skip the comparison, so the message
      // appears once.
      sim.reset();
      continue;
    }
    // The run itself has to succeed even for a cut record; the refusal is looked for in the
    // messages, by the word "expected".
    ASSERT_TRUE(list.ok) << list.error;
    const bool refused = list.messages.find("expected") != std::string::npos;
    EXPECT_EQ(cut, refused) << list.messages;
  }
}

TEST_F(GlowBoardSideRoads, Dispatch) {
  // IPMI without listed LEDs walks the records first; a walk that stops
  // early still reports the LEDs it found.
  Machine(kReserve + SDRLine(0, 2, 1, 0xC0, 0xED, 1, 0x00, 0x21) + "ipmi 0x0A 0x23 data 34 12 02 00 -> cc 0xC5\n" +
          "ipmi 0x3A 0xC0 data 00 21 -> cc 0 00 FF 00 00 00 00\n");
  {
    TDataCollector collector;
    // QI01 puts the first identifier byte high, so 00 21 in the record becomes LED 0x21, asked for
    // as 00 21.
    collector.SetMachineType("QI01");
    TSensorList none;
    const size_t mark = LogMark();
    EXPECT_EQ((std::vector<std::string>{"Led ID#0x21/0/0:2"}), Summary(collector.CollectData(&none, Generic_IPMI)));
    EXPECT_TRUE(
        Logged(mark, "LED SDR walk incomplete; LEDs of the records read so far are reported.", ILogger::eStatus));
    const std::vector<std::string> texts = TextsSince(mark);
    const auto walked = std::find(texts.begin(), texts.end(), "TRequestLedSDR::IPMIReserveSDR() entered.");
    const auto said = std::find(texts.begin(), texts.end(), "Obtaining dynamic LED SDR info.");
    // If the first text is missing, its iterator is the end and the comparison fails; if the
    // second is missing, the other half fails.
    EXPECT_TRUE(walked < said && said != texts.end());
  }
  // Listed LEDs: no record request at all.
  Machine(kMemCards + "ipmi 0x3A 0x0A -> cc 0 01 02 03 04 05 06 07 08 09 0A 0B\n");
  {
    mgmtdriver::ClearRequestLog();
    TDataCollector collector;
    TSensorList sensors = {Led("a", 0, {1, 0}, 1)};
    EXPECT_EQ(1u, collector.CollectData(&sensors, Generic_IPMI).size());
    // Network function 0x0A carries both the reservation and Get SDR, so its absence shows that no
    // walk took place.
    for (const auto& r : mgmtdriver::RequestLogRecords())
      EXPECT_NE(0x0A, r.netFn);
  }
  // A Dravel machine goes through the card whatever the method; no method
  // reads nothing.
  Machine(kCard + "instances 1\ndot * 2 1.1 -> pass\n"
                  "dot 0 0 255.15.5 data 02 D3 2D -> pass 00 00 01 00 00 00 00 00 00 00\n");
  // The same reply is read under either method, since SetIsDravel() decides before the method is
  // looked at. Set 0 is the third reply byte, 01, and with mask 1 it gives state 2.
  for (EAccessMethod method : {Generic_IPMI, AccessMethod_None}) {
    TDataCollector collector;
    collector.SetIsDravel("QS09");
    TSensorList sensors = {Led("a", 0, {0}, 1)};
    const size_t mark = LogMark();
    EXPECT_EQ((std::vector<std::string>{"a/0/0:2"}), Summary(collector.CollectData(&sensors, method)));
    EXPECT_TRUE(Logged(mark, "Access method is via Dravel.", ILogger::eDebug));
  }
  TDataCollector collector;
  // The sensor has no access bytes, which causes no complaint because no reader runs.
  TSensorList sensors = {Led("a", 0, {}, 1)};
  const size_t mark = LogMark();
  EXPECT_TRUE(collector.CollectData(&sensors, AccessMethod_None).empty());
  const std::vector<std::string> texts = TextsSince(mark);
  // Exactly three lines: start, an empty data summary and the end. ASSERT protects the three index
  // accesses below.
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ("Started TDataCollector::CollectData()", texts[0]);
  EXPECT_NE(std::string::npos, texts[1].find(" Data (0 items) = \n"));
  EXPECT_EQ("Completed TDataCollector::CollectData()", texts[2]);
}

// DoyvelLED() returns no records; it puts one QORVEX_SP_LED instance into the namespace, or throws
// code 3 and leaves none.
TEST_F(GlowBoardSideRoads, SingleLEDBlade) {
  struct Case {
    std::string reply;
    int current; // -1: no instance
    std::string status;
  };
  // The first data byte gives the state: 03 becomes 2, 01 becomes 3 and 02 becomes 4. Another
  // value, or a reply with code 0 and no data, still makes an instance, with state 0. An error
  // code or a missing answer makes none.
  const std::vector<Case> cases = {
      {"cc 0 03", 2, ""},
      {"cc 0 01", 3, ""},
      {"cc 0 02", 4, ""},
      {"cc 0 00", 0, ""},
      {"cc 0 04", 0, ""},
      {"cc 0", 0, ""},
      {"cc 0xC1", -1, "IPMI error in Chassis Identify LED: Invalid Command."},
      {"cc 0x81", -1, "IPMI error in Chassis Identify LED: Unknown error\n"},
      {"noanswer", -1, "IPMI command failed to send successfully."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Machine("ipmi-driver 1\nipmi 0x30 0x36 data 00 -> " + c.reply + "\n");
    boost::shared_ptr<ICIMNamespace> ns = ShippedSchema(true);
    TDataCollector collector;
    const size_t mark = LogMark();
    EXPECT_EQ(c.current < 0 ? 3 : -1, ThrownCode([&] { collector.DoyvelLED(ns); }));
    std::vector<boost::shared_ptr<ICIMInstance>> leds;
    ns->GetClass("QORVEX_SP_LED")
        ->EnumerateInstances(
            [&](boost::shared_ptr<ICIMInstance> i) {
              leds.push_back(i);
              return true;
            },
            false);
    if (c.current < 0) {
      EXPECT_TRUE(leds.empty());
      EXPECT_TRUE(Logged(mark, c.status, ILogger::eStatus));
      // Leaves the failed cases here, as the property checks below read leds[0].
      continue;
    }
    ASSERT_EQ(1u, leds.size());
    auto value = [&](const char* name) { return leds[0]->GetProperty(name)->ToString(); };
    EXPECT_EQ(std::to_string(c.current), value("CurrentState"));
    // From here on the values are fixed and do not depend on the reply.
    EXPECT_EQ("3", value("NominalState"));
    EXPECT_EQ("Ostrand LED", value("DeviceID"));
    EXPECT_EQ("Ostrand LED ID String", value("OtherIdentifyingString"));
    EXPECT_EQ("host1", value("SystemName"));
    EXPECT_EQ("87", value("SensorType"));
    EXPECT_EQ("1", value("SensorIndex"));
    EXPECT_EQ("0", value("LocationName"));
    EXPECT_EQ("0", value("LocationIndex"));
    EXPECT_EQ("1", value("SourceNode"));
    // The dump is decimal: 48 and 54 are the 0x30 and 0x36 of the profile line.
    EXPECT_TRUE(Logged(mark, "\n\t1 32 48 0 54 \n\t1 0 0 0 0 \n\t0 0 0 0 0 ", ILogger::eDebug));
  }
}

// Card n is asked for with data byte A0 + n. The lowest bit of the third data byte decides: 00 and
// FE leave it clear and mean present, 01 sets it and means absent.
TEST_F(GlowBoardSideRoads, MemoryCards) {
  Machine(kMemCards);
  TDataCollector collector;
  const size_t mark = LogMark();
  collector.GetElderhallMemCards();
  EXPECT_EQ((std::vector<bool>{true, false, true, false}),
            std::vector<bool>(collector.fMemCardPresent, collector.fMemCardPresent + 4));
  const std::vector<std::string> debug = TextsSince(mark, ILogger::eDebug);
  // The bit mask gathers the cards found so far: card 0 gives 1, card 2 adds 4 and makes 5. The
  // comparison covers every Debug line of the call, in order, so an added one fails the test.
  const std::vector<std::string> expected = {
      "For CardNum 0 ,sending command data: 01 20 04 00 2d 01 00 00 00 a0 00 00 00 00 00 ",
      "Response length is 4.\nReceived response data: 00 00 \n\tc0 00 00 ",
      "Card #0(zero-based) is present. MemCardBitMask = 1",
      "For CardNum 1 ,sending command data: 01 20 04 00 2d 01 00 00 00 a1 00 00 00 00 00 ",
      "Response length is 4.\nReceived response data: 00 00 \n\tc0 01 00 ",
      "This MemCard is absent.",
      "For CardNum 2 ,sending command data: 01 20 04 00 2d 01 00 00 00 a2 00 00 00 00 00 ",
      "Response length is 4.\nReceived response data: 00 00 \n\tc0 fe 00 ",
      "Card #2(zero-based) is present. MemCardBitMask = 5",
      "For CardNum 3 ,sending command data: 01 20 04 00 2d 01 00 00 00 a3 00 00 00 00 00 ",
      "Response length is 4.\nReceived response data: 00 00 \n\tc0 01 00 ",
      "This MemCard is absent.",
  };
  EXPECT_EQ(expected, debug);
  // A second call sets further flags and clears none.
  Machine("ipmi-driver 1\nipmi 0x04 0x2D -> cc 0 00 C0 00 00\n");
  TDataCollector again;
  // Set by hand before the call. The single profile line answers all four queries with byte 00,
  // present, so the other three flags are set by the call.
  again.fMemCardPresent[1] = true;
  again.GetElderhallMemCards();
  EXPECT_EQ((std::vector<bool>{true, true, true, true}),
            std::vector<bool>(again.fMemCardPresent, again.fMemCardPresent + 4));
}

// One assertion per dump kind of the card and IPMI readers.
TEST_F(GlowBoardSideRoads, ByteExactDumps) {
  // One profile serves all five readers called below; each finds its own command in it.
  Machine(kCard +
          "instances 1\ndot * 2 1.1 -> pass\n"
          "dot 0 0 255.15.5 -> pass 00 00 01 02 04 00 00 00 00 00 00 00 00 00\n"
          "dot 0 0 255.14.5 -> pass 00 00 01 02 04 00 00 00 00 00 00 00 00 00\n"
          "dot 0 2 21 -> pass 00 00\n"
          "dot 0 2 13.1 -> pass FE\n" +
          kMemCards + "ipmi 0x3A 0x0A -> cc 0 01 02 03 04 05 06 07 08 09 0A 0B\n" +
          "skarn 0xED -> pass 00 00 01 02 04 00 00 00 00 00 00 00 00 00\n");
  TDataCollector collector;
  TSensorList one = {Led("a", 0, {1}, 2)};
  TSensorList ipmi = {Led("a", 0, {1, 0x20}, 1)};
  // The six bytes are, as the dump below names them, channel 0x01, device address 0x40, device
  // type 02 00 low byte first, register 0x10 and a count of one byte to read.
  TSensorList i2c = {Led("a", 0, {1, 0x40, 2, 0, 0x10, 1}, 0xFE)};
  unsigned char h8Data[255];
  const size_t mark = LogMark();
  collector.GetH8DataViaKVB(&one);
  collector.GetVTCDataViaKVB(&one);
  collector.GetI2CDataViaKVB(&i2c);
  collector.GetIPMIData(&ipmi);
  collector.GetH8DataViaSkarn(&one, h8Data);
  // The texts keep each reader's own number base: the first writes address 255.15.5 in hexadecimal
  // as ff.f.5, the VTC reader writes 255.14.5 in decimal, and the I2C reader writes 13.1 as d.1.
  // In both pass-thru frames the command and its checksum add up to 0x100, as in 0xED + 0x13 and
  // 0xD3 + 0x2D. LED set 1 is byte 3 of the chip replies, value 2, but the first data byte of the
  // IPMI block, value 1.
  const std::vector<std::string> expected = {
      "Sending KVB pass-thru-Skarn command: SkarnCmdLength = 0x02\nSkarnCmd = 0xed\nSkarnExpectedcmd = 0xed\n"
      "SkarnChecksum = 0x13\nDotCmdType = 0x00\nDotCmdLength = 0x03\nDotCmdDataLength = 0x03\nspInstance = 0x00\n"
      "DotCmd = ff.f.5.\nDotCmdData = 02 ed 13 ",
      "Result of KVB pass-thru-Skarn cmd: Return code = 1\nDotCmdReturnDataLength = 0x0e\n"
      "Received DotCmdBuffer data: \n\t00 00 01 02 04 00 00 00 00 00 \n\t00 00 00 00 ",
      "SensorData.fAccess.fData.begin() =  = 0x01\nLEDSet = 0x01\nDotCmdBuffer[LEDSet + 2] = 2",
      "DotCmd = 255.14.5.\nDotCmdData = 01 02 d3 2d \nSending KVB pass-thru-VTC command: VTCRS485Addr = 0x01\n"
      "VTCCmdLength = 0x02\nVTCCmd = 0xd3\nVTCChecksum = 0x2d\nDotCmdType = 0x00\nDotCmdLength = 0x03\n"
      "DotCmdDataLength = 0x04\nspInstance = 0x00\n",
      "DotCmd = 21.\nDotCmdData = \nSending KVB command: DotCmdType = 0x02\nDotCmdLength = 0x01\n"
      "DotCmdDataLength = 0x00\nspInstance = 0x00\n",
      "Parameters for KVB pass-thru-I2C command: DotCmdType = 0x02\nDotCmdType = 0x02\nDotCmdLength = 0x02\n"
      "DotCmdDataLength = 0x06\nspInstance = 0x00\nDotCmd = d.1.",
      "SensorData.fAccess.fData0 = 0x01\nSensorData.fAccess.fData1 = 0x40\nSensorData.fAccess.fData2 = 0x02\n"
      "SensorData.fAccess.fData3 = 0x00\nSensorData.fAccess.fData4 = 0x10\nSensorData.fAccess.fData5 = 0x01\n"
      "Channel = 0x01\n DeviceAddress = 0x40\n DeviceTypeLSB = 0x02\n DeviceTypeMSB = 0x00\n"
      " DeviceRegisterAddress = 0x10\n BytesToRead = 0x01",
      "\nDotCmdData = 01 40 02 00 10 01 ",
      "SensorData.fAccess.fData0 = 0x01\nSensorData.fAccess.fData1 = 0x20\nLEDSet = 0x01 IDNumber = 0x20\n"
      "rspBuf[LEDSet + 8] = 1",
      "Sending Skarn command: cmdLength = 0x02\ncmd = 0xed\nexpectedcmd = 0xed\nchecksum = 0x13\n"
      "cmdDataLen = 0x00\nack = 00\nisReadFlag = 01",
      "Result of Skarn cmd: Return code = 1\nreturnDataLength = 0x0e\nReceived h8Data data: "
      "\n\t00 00 01 02 04 00 00 00 00 00 \n\t00 00 00 00 ",
      "SensorData.fAccess.fData.begin() =  = 0x01\nLEDSet = 0x01\nh8Data[LEDSet + 2] = 2",
  };
  // Each text is searched for on its own, so the order of the dumps is not checked here.
  for (const std::string& text : expected)
    EXPECT_TRUE(Logged(mark, text, ILogger::eDebug)) << text;
  // The IPMI block reader writes its raw bytes at Verbose, not Debug. The length 11 leaves out the
  // status byte 00 that opens the dump, which therefore shows twelve values.
  const std::vector<std::string> verbose = {
      "Sending command data: 01 20 3a 00 0a 00 00 00 00 00 00 00 00 00 00 ",
      "Response length is 11.\nReceived response data: 00 01 \n\t02 03 04 05 06 07 08 09 0a 0b ",
  };
  for (const std::string& text : verbose)
    EXPECT_TRUE(Logged(mark, text, ILogger::eVerbose)) << text;
}

} // namespace
