// libipmilink over a stand-in device: the system calls under the four
// exports are replaced through the seam, so every reply here is synthetic.
#include "IpmiLinkSeam.h"

#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace NIpmiLink;

namespace {

// One message the stand-in driver hands out on a receive.
struct TQueuedReply {
  // The id given back with this reply. SendMX6Request compares it with the id it sent, so any
  // other value makes the reply a stray that is skipped.
  long msgid;
  std::vector<unsigned char> bytes;
  // What the driver reports as the reply length; -1 = the bytes written.
  int reportedLength = -1;
};

// Both the script for the fake system calls and the record of what they were asked. Tests with
// several cases assign a fresh object to fDevice, which clears script and record while gDevice
// stays valid, because the address does not change.
struct TFakeDevice {
  std::vector<std::string> opened;
  std::vector<int> openFlags;
  std::set<std::string> present;
  int openCalls = 0;
  int ioctlCalls = 0;
  std::vector<unsigned long> requests;
  // Copies of what was sent.
  std::vector<struct ipmi_system_interface_addr> addresses;
  // Shallow copies: addr and msg.data point at memory of a call that has returned, so only the
  // plain fields may be read afterwards. The pointed-to contents are in addresses and sentData.
  std::vector<struct ipmi_req> sent;
  std::vector<std::vector<unsigned char>> sentData;
  std::vector<unsigned int> receiveCapacities;
  std::deque<TQueuedReply> replies;
  // An errno value to fail with, here and in receiveError; 0 lets the call go through.
  int sendError = 0;
  int receiveError = 0;
  int selectResult = 1;
  bool selectMarksReadable = true;
  // Waits a signal ends before the one that returns selectResult.
  int interruptions = 0;
  std::vector<struct timeval> timeouts;
};

// The seam holds plain function pointers, which carry no state, so the fakes find their device
// here. It is null outside a running test of the fixture.
TFakeDevice* gDevice = nullptr;

int FakeOpen(const char* path, int flags) {
  ++gDevice->openCalls;
  gDevice->opened.push_back(path);
  gDevice->openFlags.push_back(flags);
  if (gDevice->present.count(path) == 0) {
    errno = ENOENT;
    return -1;
  }
  // Just a number: no file is open behind it, so it must not reach a real system call that expects
  // the device.
  return 7;
}

// Fails every time, so a test can see that CloseMX6Driver returns 0 regardless.
int FakeClose(int) { return -1; }

// Plays the driver for the two requests the library makes and answers ENOTTY to others. Each call
// is counted and its request recorded before any failure is played, so failed calls show up too.
int FakeIoctl(int, unsigned long request, void* argument) {
  ++gDevice->ioctlCalls;
  gDevice->requests.push_back(request);
  if (request == IPMICTL_SEND_COMMAND) {
    if (gDevice->sendError != 0) {
      errno = gDevice->sendError;
      return -1;
    }
    auto* req = static_cast<struct ipmi_req*>(argument);
    struct ipmi_system_interface_addr address = {};
    std::memcpy(&address, req->addr, sizeof address);
    gDevice->addresses.push_back(address);
    gDevice->sent.push_back(*req);
    // A null data pointer with length 0 gives an empty range and so an empty entry, which keeps
    // sentData in step with sent.
    gDevice->sentData.emplace_back(req->msg.data, req->msg.data + req->msg.data_len);
    return 0;
  }
  if (request == IPMICTL_RECEIVE_MSG_TRUNC) {
    auto* recv = static_cast<struct ipmi_recv*>(argument);
    // Taken before data_len is overwritten below with the length of the reply.
    gDevice->receiveCapacities.push_back(recv->msg.data_len);
    if (gDevice->receiveError != 0) {
      errno = gDevice->receiveError;
      return -1;
    }
    // An empty queue fails the receive, so a test that queues too few replies gets result 8 at
    // once instead of waiting.
    if (gDevice->replies.empty()) {
      errno = EAGAIN;
      return -1;
    }
    TQueuedReply reply = gDevice->replies.front();
    gDevice->replies.pop_front();
    recv->recv_type = IPMI_RESPONSE_RECV_TYPE;
    recv->msgid = reply.msgid;
    // Copies no more than the caller offered: 7 bytes into a capacity of 4 gives 4.
    size_t fits = std::min<size_t>(reply.bytes.size(), recv->msg.data_len);
    if (fits > 0)
      std::memcpy(recv->msg.data, reply.bytes.data(), fits);
    recv->msg.data_len =
        static_cast<unsigned short>(reply.reportedLength >= 0 ? reply.reportedLength : static_cast<int>(fits));
    // The cut message is already copied, its id set and the entry removed from the queue. The -1
    // with EMSGSIZE only tells that bytes were lost, and SendMX6Request goes on with what arrived.
    if (fits < reply.bytes.size()) {
      errno = EMSGSIZE;
      return -1;
    }
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

// The set comes in with the descriptor already marked, so leaving it alone means readable and
// clearing it means not readable.
int FakeSelect(int, fd_set* readSet, fd_set*, fd_set*, struct timeval* timeout) {
  // Copied at once, since the timeout is a local of the caller's loop. A missing timeout is stored
  // as -1, which the tests' checks for a positive wait would catch.
  gDevice->timeouts.push_back(timeout ? *timeout : timeval{-1, -1});
  if (gDevice->interruptions > 0) {
    --gDevice->interruptions;
    FD_ZERO(readSet);
    errno = EINTR;
    return -1;
  }
  if (!gDevice->selectMarksReadable)
    FD_ZERO(readSet);
  // Any errno but EINTR will do: with EINTR the library would take it for a signal and keep
  // waiting until its deadline.
  if (gDevice->selectResult < 0)
    errno = EBADF;
  return gDevice->selectResult;
}

// Puts the fakes under the library for each test and takes them away again. The message counter
// belongs to the process, so it is reset too; otherwise the ids a test expects would depend on the
// tests run before it.
class IpmiLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    gDevice = &fDevice;
    gIpmiLinkOps = {FakeOpen, FakeClose, FakeIoctl, FakeSelect};
    ResetMessageCounter();
  }
  void TearDown() override {
    gIpmiLinkOps = kSystemOps;
    gDevice = nullptr;
  }

  // A Get Device ID round trip on descriptor 7 with the given capacity.
  int Send(unsigned char netfnLun, unsigned short* length, unsigned char* code, unsigned char* reply) {
    unsigned char data[2] = {0xAB, 0xCD};
    return SendMX6Request(7, netfnLun, 0x01, data, 2, 0xDEADBEEF, reply, length, code);
  }

  TFakeDevice fDevice;
};

TEST_F(IpmiLinkTest, OpenTriesBothDeviceFilesReadWriteAndNeverForChildren) {
  struct Case {
    std::set<std::string> present;
    int result;
    int descriptor;
    std::vector<std::string> tried;
  } cases[] = {
      {{"/dev/ipmi0"}, 0, 7, {"/dev/ipmi0"}},
      {{"/dev/ipmi/0"}, 0, 7, {"/dev/ipmi0", "/dev/ipmi/0"}},
      {{}, 4, -55, {"/dev/ipmi0", "/dev/ipmi/0"}},
  };
  for (const Case& c : cases) {
    fDevice = TFakeDevice();
    fDevice.present = c.present;
    // A value no open returns, so the third case shows that a failed open leaves the caller's
    // variable alone.
    int descriptor = -55;
    EXPECT_EQ(c.result, OpenMX6Driver(&descriptor));
    EXPECT_EQ(c.descriptor, descriptor);
    EXPECT_EQ(c.tried, fDevice.opened);
    for (int flags : fDevice.openFlags)
      EXPECT_EQ(O_RDWR | O_CLOEXEC, flags);
  }
  fDevice = TFakeDevice();
  EXPECT_EQ(1, OpenMX6Driver(nullptr));
  EXPECT_EQ(0, fDevice.openCalls);
}

TEST_F(IpmiLinkTest, VersionAndClose) {
  unsigned int version = 0;
  EXPECT_EQ(0, GetMX6Version(&version));
  EXPECT_EQ(0x00030100u, version);
  EXPECT_EQ(4, GetMX6Version(nullptr));
  // The close failing does not matter; a real descriptor never opened, too.
  EXPECT_EQ(0, CloseMX6Driver(7));
  // From here the real close gets -1 and fails in the kernel, and the result is still 0.
  gIpmiLinkOps = kSystemOps;
  EXPECT_EQ(0, CloseMX6Driver(-1));
}

TEST_F(IpmiLinkTest, RequestRecordsAndMessageIds) {
  // Queued in the order of the two sends, with ids 0 and 1 as the reset counter hands them out.
  fDevice.replies.push_back({0, {0x00, 0x20, 0x01}});
  fDevice.replies.push_back({1, {0xC1}});
  unsigned char reply[16] = {};
  unsigned short length = sizeof reply;
  unsigned char code = 0x55;
  // Network function 0x06 with LUN bits 3.
  ASSERT_EQ(0, Send(0x1B, &length, &code, reply));
  EXPECT_EQ(0x00, code);
  EXPECT_EQ(2, length);
  // The reply stays as received, completion code first.
  EXPECT_EQ(0x20, reply[1]);
  EXPECT_EQ(0x01, reply[2]);
  // The length is both input and output: the first call left 2 in it, so the capacity must be set
  // again. A value other than 16 shows that the receive uses it and not a fixed size.
  length = 5;
  ASSERT_EQ(0, Send(0x18, &length, &code, reply));
  // A completion code other than 0 is still an answered request: the call returns 0 and leaves the
  // code to the caller. With no byte after it the length is 0.
  EXPECT_EQ(0xC1, code);
  EXPECT_EQ(0, length);

  ASSERT_EQ(2u, fDevice.sent.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(IPMI_SYSTEM_INTERFACE_ADDR_TYPE, fDevice.addresses[i].addr_type);
    EXPECT_EQ(0x0C, fDevice.addresses[i].addr_type);
    EXPECT_EQ(0x0F, fDevice.addresses[i].channel);
    EXPECT_EQ(0, fDevice.addresses[i].lun);
    EXPECT_EQ(sizeof(struct ipmi_system_interface_addr), fDevice.sent[i].addr_len);
    EXPECT_EQ(static_cast<long>(i), fDevice.sent[i].msgid);
    // 0x1B & 0xFC is 0x18, and shifted right by 2 that is 0x06. 0x18 gives the same, so the LUN
    // bits of the first request leave no trace.
    EXPECT_EQ(0x06, fDevice.sent[i].msg.netfn);
    EXPECT_EQ(0x01, fDevice.sent[i].msg.cmd);
    EXPECT_EQ((std::vector<unsigned char>{0xAB, 0xCD}), fDevice.sentData[i]);
  }
  // The receive offers the whole buffer.
  EXPECT_EQ((std::vector<unsigned int>{16, 5}), fDevice.receiveCapacities);
  ASSERT_EQ(4u, fDevice.requests.size());
  EXPECT_EQ(static_cast<unsigned long>(IPMICTL_SEND_COMMAND), fDevice.requests[0]);
  EXPECT_EQ(static_cast<unsigned long>(IPMICTL_RECEIVE_MSG_TRUNC), fDevice.requests[1]);
#if defined(__x86_64__)
  // An ioctl number contains the size of its structure: 0x28 is 40 bytes for ipmi_req and 0x30 is
  // 48 for ipmi_recv. These sizes depend on pointer width and alignment, hence the check for one
  // architecture only.
  EXPECT_EQ(0x8028690Dul, fDevice.requests[0]);
  EXPECT_EQ(0xC030690Bul, fDevice.requests[1]);
#endif
  // The wait is bounded.
  ASSERT_FALSE(fDevice.timeouts.empty());
  EXPECT_GT(fDevice.timeouts[0].tv_sec * 1000000L + fDevice.timeouts[0].tv_usec, 0);
  EXPECT_LE(fDevice.timeouts[0].tv_sec * 1000000L + fDevice.timeouts[0].tv_usec, kReplyWaitSeconds * 1000000L);
}

// The length handed back leaves out the completion code: 7 bytes cut to 4 give 3, and a claimed
// 200 is held to the capacity 8 and gives 7. When no byte is delivered the call returns 8, and
// length and code keep their old values.
TEST_F(IpmiLinkTest, ReplyLengths) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int reportedLength;
    unsigned short capacity;
    int result;
    unsigned short length; // after the call
    unsigned char code;
  } cases[] = {
      {"fits", {0x00, 1, 2, 3}, -1, 8, 0, 3, 0x00},
      {"cut to the capacity", {0x00, 1, 2, 3, 4, 5, 6}, -1, 4, 0, 3, 0x00},
      {"length claimed past the buffer", {0xC0, 1}, 200, 8, 0, 7, 0xC0},
      {"no byte at all", {}, -1, 8, 8, 8, 0x55},
      {"capacity 0", {0x00, 1}, -1, 0, 8, 0, 0x55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case queues its reply under id 0, so the counter has to start again each time.
    ResetMessageCounter();
    fDevice = TFakeDevice();
    fDevice.replies.push_back({0, c.bytes, c.reportedLength});
    // Guard bytes after the capacity must stay untouched.
    std::vector<unsigned char> buffer(c.capacity + 4, 0xEE);
    unsigned short length = c.capacity;
    unsigned char code = 0x55;
    EXPECT_EQ(c.result, SendMX6Request(7, 0x18, 0x01, nullptr, 0, 0, buffer.data(), &length, &code));
    EXPECT_EQ(c.length, length);
    EXPECT_EQ(c.code, code);
    for (size_t i = c.capacity; i < buffer.size(); ++i)
      EXPECT_EQ(0xEE, buffer[i]);
  }
}

TEST_F(IpmiLinkTest, StrayRepliesAreDropped) {
  // Two late replies to requests given up on, then ours.
  ResetMessageCounter();
  unsigned char reply[8] = {};
  unsigned short length = 8;
  unsigned char code = 0;
  fDevice.replies.push_back({0, {0x00}});
  ASSERT_EQ(0, Send(0x18, &length, &code, reply));
  // The counter now stands at 1, so ids 0 and 77 are both skipped. Comparing for equality drops
  // older and unknown ids alike.
  fDevice.replies.push_back({0, {0xC3, 9, 9}});
  fDevice.replies.push_back({77, {0xC3, 9, 9}});
  fDevice.replies.push_back({1, {0x00, 0x42}});
  length = 8;
  ASSERT_EQ(0, Send(0x18, &length, &code, reply));
  EXPECT_EQ(0x00, code);
  EXPECT_EQ(1, length);
  EXPECT_EQ(0x42, reply[1]);
  // All three were received within one call; a stray left in the queue would have to be skipped by
  // the next request.
  EXPECT_TRUE(fDevice.replies.empty());
}

TEST_F(IpmiLinkTest, FailuresReturn8AndStoreNothing) {
  struct Case {
    const char* what;
    int sendError;
    int receiveError;
    int selectResult;
    bool readable;
  } cases[] = {
      {"send fails", EIO, 0, 1, true},
      {"receive fails", 0, EIO, 1, true},
      {"select fails", 0, 0, -1, true},
      {"select times out", 0, 0, 0, false},
      {"select returns without the descriptor", 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fDevice = TFakeDevice();
    fDevice.sendError = c.sendError;
    fDevice.receiveError = c.receiveError;
    fDevice.selectResult = c.selectResult;
    fDevice.selectMarksReadable = c.readable;
    // A reply is waiting in every case, so the failure comes from the scripted error and not from
    // an empty queue. The counter is not reset here: id 0 matches the first case only, and a case
    // meant to succeed would need a reset.
    fDevice.replies.push_back({0, {0x00, 1}});
    unsigned char reply[8] = {};
    unsigned short length = 8;
    unsigned char code = 0x55;
    EXPECT_EQ(8, Send(0x18, &length, &code, reply));
    EXPECT_EQ(8, length);
    EXPECT_EQ(0x55, code);
  }
}

// A signal that ends the wait early: the wait goes on, each time with what
// is left of the same deadline, and the reply is taken as if nothing came
// between.
TEST_F(IpmiLinkTest, AWaitASignalEndsGoesOnToTheSameDeadline) {
  fDevice.interruptions = 3;
  fDevice.replies.push_back({0, {0x00, 0x51}});
  unsigned char reply[8] = {};
  unsigned short length = sizeof reply;
  unsigned char code = 0x55;
  ASSERT_EQ(0, Send(0x18, &length, &code, reply));
  EXPECT_EQ(0x00, code);
  EXPECT_EQ(1, length);
  // Three interrupted waits and the one that succeeds.
  ASSERT_EQ(4u, fDevice.timeouts.size());
  long earlier = kReplyWaitSeconds * 1000000L;
  for (const struct timeval& t : fDevice.timeouts) {
    const long us = t.tv_sec * 1000000L + t.tv_usec;
    EXPECT_GT(us, 0);
    // Equal is allowed because the library counts in whole milliseconds, and two waits can fall
    // into the same one.
    EXPECT_LE(us, earlier);
    earlier = us;
  }
  // An interrupted wait must not send the request again; the controller would carry it out twice.
  EXPECT_EQ(1u, fDevice.sent.size());
}

TEST_F(IpmiLinkTest, BadArgumentsSendNothing) {
  unsigned char data[1] = {0};
  unsigned char reply[8];
  unsigned short length = 8;
  unsigned char code = 0;
  struct Case {
    const char* what;
    int descriptor;
    unsigned char* data;
    unsigned short dataLength;
    unsigned char* reply;
    unsigned short* length;
    unsigned char* code;
  } cases[] = {
      {"no reply buffer", 7, data, 1, nullptr, &length, &code},
      {"no length", 7, data, 1, reply, nullptr, &code},
      {"no completion code", 7, data, 1, reply, &length, nullptr},
      {"no request data but a length", 7, nullptr, 1, reply, &length, &code},
      {"descriptor past the select set", FD_SETSIZE, data, 1, reply, &length, &code},
      {"negative descriptor", -1, data, 1, reply, &length, &code},
  };
  // Each case breaks one argument and keeps the others valid, so no other check can be the one
  // that refuses it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(8, SendMX6Request(c.descriptor, 0x18, 0x01, c.data, c.dataLength, 0, c.reply, c.length, c.code));
  }
  EXPECT_EQ(0, fDevice.ioctlCalls);
  EXPECT_EQ(8, length);
}

TEST_F(IpmiLinkTest, RealSelectOnAnEventfd) {
  // The stand-in driver answers, the kernel's select waits on a descriptor
  // that is readable.
  int fd = ::eventfd(1, EFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Only select is real; the ioctl stays faked, since an eventfd knows no IPMI requests. The
  // initial count of 1 makes the descriptor readable, so the wait ends at once.
  gIpmiLinkOps.select = kSystemOps.select;
  fDevice.replies.push_back({0, {0x00, 0x51}});
  unsigned char reply[4] = {};
  unsigned short length = sizeof reply;
  unsigned char code = 0x55;
  EXPECT_EQ(0, SendMX6Request(fd, 0x18, 0x01, nullptr, 0, 0, reply, &length, &code));
  EXPECT_EQ(0x00, code);
  EXPECT_EQ(1, length);
  EXPECT_EQ(0x51, reply[1]);
  ::close(fd);
}

TEST_F(IpmiLinkTest, RegularFileIsNoDevice) {
  gIpmiLinkOps = kSystemOps;
  tavixtest::TempDir dir;
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("plain"), "not a device"));
  int fd = ::open(dir.file("plain").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  unsigned char reply[8] = {};
  unsigned short length = sizeof reply;
  unsigned char code = 0x55;
  // Cleared so that the ENOTTY below must come from this call. The kernel refuses the send itself,
  // so the test never enters the wait for a reply.
  errno = 0;
  EXPECT_EQ(8, SendMX6Request(fd, 0x18, 0x01, nullptr, 0, 0, reply, &length, &code));
  EXPECT_EQ(ENOTTY, errno);
  EXPECT_EQ(8, length);
  // The real close is in place here, so this also releases the descriptor opened above.
  EXPECT_EQ(0, CloseMX6Driver(fd));
}

// Reads the dynamic symbol table of the built library, so it needs no fixture and no fake device.
// The names appear unmangled because the header declares them extern "C".
TEST(IpmiLinkExports, OnlyTheFourNames) {
  if (::access("/usr/bin/nm", X_OK) != 0)
    GTEST_SKIP() << "nm is not installed";
  tavixtest::ChildOptions options;
  options.argv = {"/usr/bin/nm", "-D", "--defined-only", TAVIX_DIST_DIR "/libipmilink.so"};
  options.timeoutSeconds = 30;
  tavixtest::ChildResult result = tavixtest::RunChild(options);
  ASSERT_TRUE(result.exited && result.exitStatus == 0) << tavixtest::Describe(result);
  std::set<std::string> names;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    if (!name.empty())
      names.insert(name);
  }
  // Comparing whole sets catches a missing export as well as an extra one, such as an internal
  // symbol that became visible.
  EXPECT_EQ((std::set<std::string>{"CloseMX6Driver", "GetMX6Version", "OpenMX6Driver", "SendMX6Request"}), names);
}

} // namespace
