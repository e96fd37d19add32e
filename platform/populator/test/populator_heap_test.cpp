// Reading a large document leaves the process's allocator as it was: the
// heap's policy is the program's to set, never the reader's.
#include <string>
#include <gtest/gtest.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <testing/HeapPolicy.h>
#include <testing/TempDir.h>

using namespace NQORVTAVIX20;

namespace {

TEST(PopulatorHeap, ALargeDocumentReadLeavesTheAllocatorAsItWas) {
  const std::string fixed = tavixtest::WhyHeapPolicyIsFixed();
  if (!fixed.empty())
    GTEST_SKIP() << fixed;
  ASSERT_FALSE(tavixtest::AnyMappingMarkedForHugePages());
  ASSERT_TRUE(tavixtest::HeapGivesBackFreedMemory());

  // Tens of megabytes, as a large snapshot is, in values of a size one
  // may have.
  std::string values;
  for (int i = 0; i < 24; ++i)
    values += "<VALUE>" + std::string(size_t(1) << 20, 'x') + "</VALUE>\n";
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
      "<DECLARATION>\n<DECLGROUP>\n<VALUE.OBJECT>\n<CLASS NAME=\"T\">\n<PROPERTY.ARRAY NAME=\"Texts\" "
      "TYPE=\"string\">\n</PROPERTY.ARRAY>\n</CLASS>\n</VALUE.OBJECT>\n<VALUE.OBJECT>\n<INSTANCE CLASSNAME=\"T\">\n"
      "<PROPERTY.ARRAY NAME=\"Texts\" TYPE=\"string\">\n<VALUE.ARRAY>\n" +
      values +
      "</VALUE.ARRAY>\n</PROPERTY.ARRAY>\n</INSTANCE>\n</VALUE.OBJECT>\n</DECLGROUP>\n</DECLARATION>\n</CIM>\n";
  tavixtest::TempDir dir;
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("large.xml"), document));
  {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    ASSERT_EQ(TNamespacePopulator::PopulateFromXMLFile(ns, dir.file("large.xml")).size(), 1u);
  }

  EXPECT_FALSE(tavixtest::AnyMappingMarkedForHugePages());
  EXPECT_TRUE(tavixtest::HeapGivesBackFreedMemory());
}

} // namespace
