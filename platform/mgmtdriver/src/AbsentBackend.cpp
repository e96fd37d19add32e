// The machine without any service processor.

#include "Backend.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

// Answers each backend question with a constant and keeps no state; it also holds the one
// out-of-line destructor definition that the other backends link against.
TBackend::~TBackend() = default;

namespace {

class TAbsentBackend : public TBackend {
public:
  bool Probe(EProbe) override { return false; }
  bool IPMIDriverPresent() override { return false; }
  int DiscoverSPs() override { return 0; }
  unsigned char BoxID() override { return 0xFF; }
  bool DotList(std::vector<TComponentCount>&) override { return false; }
  TSendReply SendDot(const TDotRequest&, int) override { return TSendReply(); }
  TSendReply SendSkarn(const TSkarnRequest&, int) override { return TSendReply(); }
  // Here `answered` and `notSent` keep their defaults, false and empty, so the caller sees no
  // answer and no reason for it.
  TIPMIReply SendIPMI(const TIPMIRequest&, int) override { return TIPMIReply(); }
};

} // namespace

std::unique_ptr<TBackend> MakeAbsentBackend() { return std::unique_ptr<TBackend>(new TAbsentBackend()); }

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
