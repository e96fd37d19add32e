// The site frame: frame set, banner, navigation frame and copied assets.
#include <gtest/gtest.h>

#include <tavixcore/TAVIXException.h>
#include "HtmlTestSupport.h"

namespace {

using namespace htmltest;

// The files copied in both modes. The sort script is not listed because it depends on the mode.
const char* const kAssets[] = {"global.css", "banner_left.jpg", "banner_right.jpg", "e.gif", "i.gif", "w.gif"};

TEST(HtmlFrame, FrameSetBannerAndNavigationMatchTheGoldenFiles) {
  // The calls below follow the order of the navigation frame from top to bottom, and the golden
  // file fixes that order. Finish comes before the files are read.
  TWriterRun run(LoadSnapshot());
  THtmlWriter& w = run.writer;
  w.WriteIndexHeader();
  w.WriteIndexCategory("System");
  w.WriteNavLink("system_overview", "System Overview", true);
  w.WriteIndexLine();
  w.WriteIndexCategory("Logs");
  w.WriteNavLink("logs.1024", "Log Records", false);
  w.WriteIndexFooter();
  w.Finish();
  ExpectGolden(run.Read("index.html"), "frame_index.html");
  ExpectGolden(run.Read("logo.html"), "frame_logo.html");
  ExpectGolden(run.Read("navbar.html"), "frame_navbar.html");
}

TEST(HtmlFrame, CopiesTheAssetsAndTheSortScriptOnlyInModeQel) {
  TWriterRun plain(LoadSnapshot());
  TWriterRun qel(LoadSnapshot(), "qel");
  for (const char* asset : kAssets) {
    const std::string original = tavixtest::ReadFile(AssetRoot() + "/data/" + asset);
    // An empty original would make the two comparisons below say nothing about the copied content.
    ASSERT_FALSE(original.empty()) << asset;
    EXPECT_EQ(original, plain.Read(asset)) << asset;
    EXPECT_EQ(original, qel.Read(asset)) << asset;
  }
  EXPECT_FALSE(FileExists(plain.File("tavix_sort.js")));
  EXPECT_EQ(tavixtest::ReadFile(AssetRoot() + "/data/tavix_sort.js"), qel.Read("tavix_sort.js"));
}

TEST(HtmlFrame, AFailedAssetCopyIsLoggedAndTheReportGoesOn) {
  tavixtest::TempDir root; // no data directory
  // The warnings are counted at the end, so entries left by earlier tests must go before the run
  // starts.
  ClearLog();
  TWriterRun run(LoadSnapshot(), "qel", root.path());
  EXPECT_TRUE(FileExists(run.File("index.html")));
  for (const char* asset : kAssets)
    EXPECT_FALSE(FileExists(run.File(asset))) << asset;
  // Seven warnings: the six files of kAssets plus tavix_sort.js, which mode qel adds.
  EXPECT_EQ(7, LogCount(ILogger::eWarning, "HTML: Failed to copy " + root.path() + "/data/"));
}

TEST(HtmlFrame, UnknownNamesStandInForMissingSnapshotFacts) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  tavixtest::AddClass(ns, "QORVEX_OperatingSystem", "", {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString))});
  tavixtest::AddInstance(ns, "QORVEX_OperatingSystem", {{"Name", TCIMValue("Linux")}});
  TWriterRun run(ns);
  EXPECT_NE(std::string::npos,
            run.Read("index.html").find("<TITLE>QORV Tavix Inventory Suite - Unknown Linux</TITLE></HEAD>\n"));
  EXPECT_NE(std::string::npos,
            run.Read("logo.html").find("<TD class=body>><font color=white>Unknown Linux</font></TD>\n"));

  TWriterRun empty(TCIMRepository::AllocateNamespace());
  EXPECT_NE(std::string::npos, empty.Read("index.html").find("Suite - Unknown Unknown</TITLE>"));
}

TEST(HtmlFrame, ATrailingSeparatorInTheDirectoryIsAccepted) {
  tavixtest::TempDir tmp;
  THtmlWriter writer;
  TContextMap context;
  context["filename"] = TCIMValue(tmp.file("site") + "/");
  writer.Initialize(LoadSnapshot(), context, AssetRoot());
  // The directory already ends in a separator, so the page's path has two in a row. The file
  // system treats them as one, and the page lands beside index.html.
  writer.OpenReport(tmp.file("site") + "//system_overview");
  writer.WriteReportHeader();
  writer.WriteReportFooter();
  writer.CloseReport();
  writer.Finish();
  for (const char* name : {"index.html", "logo.html", "navbar.html", "global.css", "system_overview.html"})
    EXPECT_TRUE(FileExists(tmp.file("site/") + name)) << name;
}

// The expected line is kept without its line break, which the test adds.
struct NavCase {
  const char* link;
  const char* label;
  bool enabled;
  const char* line;
};

// GoogleTest finds this function through the namespace of NavCase, so the two must stay in the
// same namespace.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.link << (c.enabled ? "_enabled" : "_disabled"); }

class HtmlNavLink : public ::testing::TestWithParam<NavCase> {};

TEST_P(HtmlNavLink, WritesOneLineOfTheNavigationFrame) {
  // An empty namespace is enough, and WriteIndexHeader is left out on purpose: the navigation file
  // then holds the single link line and can be compared as a whole.
  TWriterRun run(TCIMRepository::AllocateNamespace());
  run.writer.WriteNavLink(GetParam().link, GetParam().label, GetParam().enabled);
  run.writer.Finish();
  EXPECT_EQ(std::string(GetParam().line) + "\n", run.Read("navbar.html"));
}

// An enabled link gets .html added to its name and opens in data_frame; a disabled one leaves only
// the label. The last case shows that markup in a label is escaped in the page.
INSTANTIATE_TEST_SUITE_P(
    Links, HtmlNavLink,
    ::testing::Values(
        NavCase{"system_overview", "System Overview", true,
                "<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;<a href=system_overview.html "
                "target=\"data_frame\">System Overview</a></FONT></TD></TR>"},
        NavCase{"system_overview", "System Overview", false,
                "<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;System Overview</FONT></TD></TR>"},
        NavCase{"class_x", "<b>Disks & more</b>", true,
                "<TR><TD><FONT face=Arial color=#ffffff size=-1>&nbsp;&nbsp;&nbsp;<a href=class_x.html "
                "target=\"data_frame\">&lt;b&gt;Disks &amp; more&lt;/b&gt;</a></FONT></TD></TR>"}));

} // namespace
