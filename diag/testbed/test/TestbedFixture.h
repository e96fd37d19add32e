/*
 * Nested string helpers build one CIM-XML text, which Schema() returns and NamespaceFromCimXml
 * turns into the namespace that the fixture's broker serves. The fixture opens a request on that
 * broker, takes from it the b and ctx pointers that tests hand to CMPI calls, and then resets the
 * core logger. Text and StringOf turn CMPI results into plain strings for comparison. Messages and
 * Logged read the log back, so a test can check both what was built and which steps were reported.
 */
#pragma once
// A broker over a small synthetic diagnostics schema, for the framework's
// tests. Every test runs in its own process (CTest), so the process-wide
// registry starts empty in each.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <cmpi/Broker.h>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "testing/CimXmlNamespace.h"

namespace testbedtest {

// Properties that carry this qualifier make up the object path of an instance. The helpers paste
// names into the XML unescaped, so names must be free of quotes, & and <.
inline std::string Key() { return "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\"><VALUE>true</VALUE></QUALIFIER>"; }
inline std::string Prop(const std::string& name, const std::string& type, bool key = false) {
  return "<PROPERTY NAME=\"" + name + "\" TYPE=\"" + type + "\">" + (key ? Key() : "") + "</PROPERTY>";
}
inline std::string ArrayProp(const std::string& name, const std::string& type) {
  return "<PROPERTY.ARRAY NAME=\"" + name + "\" TYPE=\"" + type + "\"/>";
}
inline std::string RefProp(const std::string& name, const std::string& cls, bool key = false) {
  return "<PROPERTY.REFERENCE NAME=\"" + name + "\" REFERENCECLASS=\"" + cls + "\">" + (key ? Key() : "") +
         "</PROPERTY.REFERENCE>";
}
// An empty super leaves the SUPERCLASS attribute out and so declares a root class. An empty body
// is fine for a subclass: TEST_DiagService has only what it inherits.
inline std::string Class(const std::string& name, const std::string& super, const std::string& body) {
  return "<VALUE.OBJECT><CLASS NAME=\"" + name + "\"" + (super.empty() ? "" : " SUPERCLASS=\"" + super + "\"") + ">" +
         body + "</CLASS></VALUE.OBJECT>\n";
}

// Services, records, a device class, settings and an association.
inline std::string Schema() {
  // Order matters to a top-down reader: the Key qualifier comes before the classes that use it, a
  // superclass before its subclass, and CIM_DiagnosticService and TEST_Device before the
  // associations that refer to them.
  return "<DECLGROUP>\n"
         "<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\"><VALUE>false</VALUE>"
         "<SCOPE PROPERTY=\"true\" REFERENCE=\"true\"/></QUALIFIER.DECLARATION>\n" +
         Class("CIM_DiagnosticService", "",
               Prop("SystemCreationClassName", "string", true) + Prop("SystemName", "string", true) +
                   Prop("CreationClassName", "string", true) + Prop("Name", "string", true) +
                   Prop("Caption", "string") + Prop("Description", "string") + Prop("ElementName", "string") +
                   ArrayProp("OperationalStatus", "uint16") + ArrayProp("StatusDescriptions", "string") +
                   Prop("Started", "boolean") + Prop("InstallDate", "datetime") + Prop("Status", "string")) +
         Class("TEST_DiagService", "CIM_DiagnosticService", "") +
         Class("CIM_DiagnosticRecord", "",
               Prop("InstanceID", "string", true) + Prop("ServiceName", "string") +
                   Prop("ManagedElementName", "string") + Prop("RecordData", "string") +
                   Prop("CreationTimeStamp", "datetime") + Prop("LoopsPassed", "uint32") +
                   Prop("LoopsFailed", "uint32") + Prop("ErrorCount", "uint32") + Prop("ErrorCode", "string") +
                   Prop("Caption", "string") + Prop("Locale", "string") + Prop("RecordType", "uint16")) +
         Class("TEST_DiagRecord", "CIM_DiagnosticRecord", "") +
         Class("TEST_Device", "",
               Prop("CreationClassName", "string", true) + Prop("DeviceID", "string", true) + Prop("Name", "string")) +
         Class("QORVEX_ComputerSystem", "", Prop("CreationClassName", "string", true) + Prop("Name", "string", true)) +
         Class("TEST_Settings", "",
               Prop("SettingID", "string", true) + Prop("HaltOnError", "boolean") + Prop("QuickMode", "boolean") +
                   Prop("PercentOfTestCoverage", "uint8") + ArrayProp("LoopControl", "uint16") +
                   Prop("When", "datetime") + Prop("Note", "string") + Prop("Other", "string")) +
         Class("TEST_Available", "",
               RefProp("ServiceProvided", "CIM_DiagnosticService", true) +
                   RefProp("UserOfService", "TEST_Device", true) + Prop("EnumOrder", "uint32") +
                   Prop("EstimatedDurationOfService", "uint16") + Prop("EstimatedDurationQualifier", "uint16") +
                   Prop("Label", "string")) +
         Class("TEST_OtherAvailable", "",
               RefProp("ServiceProvided", "CIM_DiagnosticService", true) +
                   RefProp("UserOfService", "TEST_Device", true) + Prop("EnumOrder", "uint32")) +
         "</DECLGROUP>\n";
}

// Tests derive from this to get a ready broker, a context and a log that starts out empty.
class BrokerFixture : public ::testing::Test {
protected:
  BrokerFixture() : fBroker(tavixtest::NamespaceFromCimXml(Schema())), fRequest(fBroker) {
    // Object paths turned into text carry this host, as in "//testhost/root/cimv2:...", so
    // expected texts do not depend on the machine. The destructor removes the variable again.
    setenv("TAVIX_OBJECTPATH_HOSTNAME", "testhost", 1);
    b = fBroker.GetBroker();
    ctx = fBroker.NewContext();
    NQORVTAVIX20::TLogger::Initialize();
    NQORVTAVIX20::TRootObject::GetCoreLogger()->SetLogLevel(4);
    // Comes last in the setup, so that entries logged while it ran cannot satisfy or spoil a later
    // Logged() check.
    NQORVTAVIX20::TRootObject::GetCoreLogger()->ReleaseLogEntries();
  }
  ~BrokerFixture() override { unsetenv("TAVIX_OBJECTPATH_HOSTNAME"); }

  static std::string Text(CMPIString* s) { return NQORVTAVIX20::TCMPIBroker::ToText(s); }
  // A null property or one of another type reads as "<null>", which keeps it distinct from a
  // string property that holds empty text.
  static std::string StringOf(CMPIInstance* i, const char* name) {
    CMPIData d = CMGetProperty(i, name, nullptr);
    return d.type == CMPI_string && !(d.state & CMPI_nullValue) ? Text(d.value.string) : "<null>";
  }
  // Log messages written since the fixture started.
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& e : NQORVTAVIX20::TRootObject::GetCoreLogger()->GetLogEntries())
      out.push_back(e.message);
    return out;
  }
  // Compares the whole message after the "testbed: " prefix, not a part of it. An EXPECT_FALSE on
  // a text that differs by one character from the real message would therefore pass without
  // testing anything.
  static bool Logged(const std::string& text) {
    for (const std::string& m : Messages())
      if (m == "testbed: " + text)
        return true;
    return false;
  }

  // Must stay declared before fRequest, which is constructed from it: members are initialised in
  // declaration order and destroyed in reverse, so the request also ends before its broker.
  NQORVTAVIX20::TCMPIBroker fBroker;
  NQORVTAVIX20::TCMPIBroker::TRequest fRequest;
  const CMPIBroker* b;
  CMPIContext* ctx;
};

} // namespace testbedtest
