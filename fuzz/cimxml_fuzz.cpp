// The CIM-XML reader as an input run (-i) and the comparison use it: a
// result file or schema document loaded into a fresh namespace through the
// namespace populator, read back the way the reports read it, and written
// again as the run writes its result file. Writing may hold no more at
// once than a few times what it writes, and keep nothing: what the
// model builds after reading would otherwise grow past what reading
// charged (a class below one of many declarations, a chain of classes).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <vector>

#include <cimdoc/CimDoc.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

#include "../testing/CountingStream.h"
#include "FuzzInput.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TAVIX_HEAP_HOOKS 1
#endif
#endif

using namespace NQORVTAVIX20;

namespace {

// The heap taken since counting began (blocks given back that were taken
// before count against it), and the most it reached.
long long gHeld = 0;
long long gPeak = 0;
bool gCounting = false;

#ifdef TAVIX_HEAP_HOOKS
void OnMalloc(const volatile void*, size_t size) {
  if (!gCounting)
    return;
  gHeld += static_cast<long long>(size);
  gPeak = std::max(gPeak, gHeld);
}

void OnFree(const volatile void* p) {
  if (gCounting && p)
    gHeld -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

const bool gHooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#else
const bool gHooked = false;
#endif

void WriteBack(const boost::shared_ptr<ICIMNamespace>& ns) {
  tavixtest::TCountingBuffer counted;
  std::ostream out(&counted);
  gHeld = gPeak = 0;
  gCounting = gHooked;
  try {
    TCimDoc doc(out);
    doc.WriteNamespace(ns);
  } catch (const TTAVIXException&) {
    // A reference that names no class cannot be written; what came before stays.
  }
  gCounting = false;
  if (!gHooked)
    return;
  const long long bound = static_cast<long long>(3 * counted.fCount + (size_t(1) << 20));
  if (gPeak > bound || gHeld > (64 << 10)) {
    std::fprintf(stderr, "writing %zu bytes held %lld bytes at once and kept %lld\n", counted.fCount, gPeak, gHeld);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  // The populator detects the gzip form itself, so the same file name serves both.
  const std::string path = tavixfuzz::InputFile(data, size, "result.xml");
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  try {
    classes = TNamespacePopulator::PopulateFromXMLFile(ns, path);
  } catch (const TTAVIXException&) {
    // What was added before the failure stays and is read below.
  }
  // What the input run and the comparison ask of every loaded snapshot.
  try {
    (void)TCIMSchemaHelper::GetDataSourceMajorVersion(ns);
  } catch (const TTAVIXException&) {
  }
  try {
    (void)TCIMSchemaHelper::GetOperatingSystemType(ns);
    (void)TCIMSchemaHelper::GetOperatingSystemName(ns);
  } catch (const TTAVIXException&) {
  }
  for (const boost::shared_ptr<ICIMClass>& cls : classes) {
    if (!cls)
      continue;
    try {
      std::vector<boost::shared_ptr<ICIMInstance>> instances;
      cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
      for (const boost::shared_ptr<ICIMInstance>& instance : instances) {
        std::vector<boost::shared_ptr<ICIMProperty>> properties;
        instance->EnumerateProperties(TAddToVectorCallback<ICIMProperty>(properties));
        for (const boost::shared_ptr<ICIMProperty>& property : properties)
          (void)property->ToString();
      }
    } catch (const TTAVIXException&) {
    }
  }
  classes.clear();
  WriteBack(ns);
  return 0;
}
