/*
 * Defines message texts, CIM class and property names, registry paths, and rpm and uname command
 * pieces as plain strings, followed by three lookup tables. The tables and a few of the strings
 * are built from strings defined earlier in the header. Within one unit these objects are
 * initialized from top to bottom, so a definition has to stay below the ones it uses. Nothing here
 * is computed later or changed at run time.
 */
#pragma once
// The shared constants of the diagnostics framework and its providers.
// Every unit that includes it holds its own copies (internal linkage),
// built when its library is loaded. Most of it is the vocabulary of the
// inventory collectors the same header serves elsewhere; the diagnostics
// code reads only cimNameSpace.
#include <testbed/Export.h>
#include <string>
#include <testbed/CimNameSpace.h>

namespace NQORVTAVIX20 {

static const std::string collectorName = "Installed Application Collector";
// The eight tabs are part of the message and reach the reader as they are. propertyNotFound below
// differs from this text by a single space before the tabs, so the two do not compare equal.
static const std::string unableToReadSysInf =
    "Unable to read computer system information\t\t\t\t\t\t\t\tfrom the registry.";
static const std::string propertyNotFound =
    "Unable to read computer system information \t\t\t\t\t\t\t\tfrom the registry.";
// Ends in an arrow and a space, ready for the unknown text to be appended.
static const std::string unknownDateFormatMsg = "Encountered an unknown date time format -> ";
static const std::string dateAsLongMsg = "GetInfo::getCIMDateTime -> dateAsLongMsg";
static const std::string dateTimeParsedMsg = "Successfully parsed the date and/or time";
static const std::string dateTimeNotParsedMsg = "Date time information was generated incorrectly.";
static const std::string errorProcessingPropertyMsg = "Error processing property ";
static const std::string noAppListMsg = "InstalledAppInfo::getInfo - Unable to build a list of installed applications.";
static const std::string noSubKeysMsg =
    "InstalledAppInfo::getInfo - Unable to enumerate the sub-keys of the desired key.";
static const std::string exceptionMsg = "Encountered an error generating CIM instances. Error Code:";
// collectingBootConfigMsg and collectingBootConfigFilePropsMsg hold the same text, so the output
// does not tell which of the two was used.
static const std::string collectingBootConfigMsg = "Collecting Boot Configuration File Properties...";
static const std::string noSystemRootVarMsg = "Could not find environmental variable systemroot.";
static const std::string collectingBootConfigFilePropsMsg = "Collecting Boot Configuration File Properties...";
static const std::string bootConfigFileReadErrorMsg = "Could not open file for reading boot configuration";
static const std::string collectingBootConfigExitMsg = "Exiting bootfile info collection routine....";
static const std::string parsingDateTimeMsg = "Parsing date time information.";
static const std::string invalidOSInstallDateMsg = "An invalid OS installation date was found.";
static const std::string noFixLevelMsg = "No service packs installed";
static const std::string servicePackLabel = "Service Pack:";
static const std::string fixLevelSizeMsg = "Size of Fix Level:";
static const std::string modifyFixLevelMsg = "Found fix level, modifying property";
static const std::string addNoFixLevelPropMsg = "Did not find fix level, adding property";
static const std::string initPluginMsg = "Initializing the plugin.";
static const std::string deInitPluginMsg = "De-Initializing the plugin.";
static const std::string normalExitMsg = "Normal exit from plugin.";
static const std::string caughtException = "Exception caught ";
static const std::string collectingData = "Collecting data for class";
static const std::string noCompInSysoc = "Sysoc.inf File has no Component sections";
// Starts with a space because it is the second half of a sentence: the name of the DLL goes in
// front. infFileBadStyle, noEnumPageFiles and noPagefileInfo are built the same way, while
// noFindParent ends in a space and takes its ID at the end.
static const std::string noFindDll =
    " cannot be found in the directories of the system PATH variable to obtain the version.";
static const std::string noFindParent = "During SoftwareFeatureComponent Association can't find parent with ID ";
static const std::string infFileBadStyle =
    " cannot be parsed because the style does not conform with other Inf files. ";
static const std::string noEnumPageFiles = " cannot retrieve EnumPageFilesA Function from psapi.dll.";
static const std::string noPagefileInfo = " cannot retrieve pagefile information in Registry.";
static const std::string orgID = "QORVEX";
// The names from here to pageFilePlugin share the prefix held in orgID but spell it out. A change
// of orgID alone would leave them as they are.
static const std::string installedAppsPlugin = "QORVEX_Product";
static const std::string installedFixPlugin = "QORVEX_InstalledFix";
static const std::string installedRPMPlugin = "QORVEX_InstalledRPM";
static const std::string osInfoPlugin = "QORVEX_OperatingSystem";
static const std::string timeZonePlugin = "QORVEX_TimeZone";
static const std::string csInfoPlugin = "QORVEX_ComputerSystem";
static const std::string osUserInfoPlugin = "QORVEX_Account";
static const std::string installedOSAssoc = "QORVEX_InstalledOS";
static const std::string envVarInfoPlugin = "QORVEX_EnvironmentVariable";
static const std::string sysVarInfoPlugin = "QORVEX_SystemEnvironmentVariable";
static const std::string userVarInfoPlugin = "QORVEX_UserEnvironmentVariable";
static const std::string osEnvVariable = "QORVEX_OSEnvironmentVariable";
static const std::string accountOnSystem = "QORVEX_AccountOnSystem";
static const std::string currentAccountOnSystem = "QORVEX_CurrentAccountOnSystem";
static const std::string osComponentPlugin = "QORVEX_OSComponent";
static const std::string osBaseComponentAssoc = "QORVEX_OSBaseComponent";
static const std::string osSubComponentAssoc = "QORVEX_OSSubComponent";
static const std::string pageFilePlugin = "QORVEX_PageFile";
// From here on, names starting with prop hold CIM property names and names starting with regKey
// hold registry value names. CIM treats property names without regard to case, but a plain
// std::string comparison does not, so the spelling matters wherever these are compared in code.
static const std::string propCreationClassName = "CreationClassName";
static const std::string propCSCreationClassName = "CSCreationClassName";
static const std::string propSystemName = "SystemName";
static const std::string propSCCName = "SystemCreationClassName";
static const std::string propStarted = "Started";
static const std::string propInstanceID = "InstanceID";
static const std::string propElementName = "ElementName";
static const std::string propCaption = "Caption";
static const std::string propSupportedLogOptions = "SupportedLogOptions";
static const std::string propTestWarningLevel = "TestWarningLevel";
static const std::string propReportSoftErrors = "ReportSoftErrors";
static const std::string propReportStatusMessages = "ReportStatusMessages";
static const std::string propHaltOnError = "HaltOnError";
static const std::string propQuickMode = "QuickMode";
static const std::string propPercentTestCoverage = "PercentTestCoverage";
static const std::string propResultPersistance = "ResultPersistance";
// The constant name and its text can differ: this one reads "ProductIdentifyingNumber", while
// propIDNum further down reads "IdentifyingNumber" and propID reads "ProductID". Check the text,
// not the constant, before using one in place of another.
static const std::string propProdIDNo = "ProductIdentifyingNumber";
static const std::string propProdName = "ProductName";
static const std::string propProdVersion = "ProductVersion";
static const std::string propProdInstallDate = "ProductInstallDate";
static const std::string propProdVendor = "ProductVendor";
static const std::string propProdCollectionID = "CollectionID";
static const std::string propProdSystemID = "SystemID";
static const std::string propInstalledBy = "InstalledBy";
static const std::string propProdSize = "Size";
// The values from DisplayName to Publisher are the usual entries of an installed program under the
// Windows Uninstall key. registryToPropPairs at the end ties them to CIM properties.
static const std::string regKeyName = "DisplayName";
static const std::string regKeyVersion = "DisplayVersion";
static const std::string regKeyInstallDate = "InstallDate";
static const std::string regKeyPublisher = "Publisher";
static const std::string regKeyProductIDNo = "Version";
static const std::string regKeyCollectionID = "";
static const std::string regKeySystemID = "";
static const std::string regKeyDescription = "Description";
// Differs from regKeyInstalledDate and regKeyInstallDate by a few letters, and the three name
// different registry values: "InstalledBy", "InstalledDate" and "InstallDate".
static const std::string regKeyInstalledBy = "InstalledBy";
static const std::string regKeyInstalledDate = "InstalledDate";
static const std::string regKeyProductVersion = "ProductVersion";
// propCSName and propUserName hold the same text, "Name". They are separate constants for
// different classes, so code that goes by the text alone cannot tell them apart.
static const std::string propName = "Name";
static const std::string propID = "ProductID";
static const std::string propVersion = "CurrentVersion";
static const std::string propOwner = "RegisteredOwner";
static const std::string propInstallDate = "InstallDate";
static const std::string propFixLevel = "FixLevel";
static const std::string propComputerSystemName = "CSName";
static const std::string propBuildID = "BuildID";
static const std::string propTotalVirtualMemorySize = "TotalVirtualMemorySize";
static const std::string propFreeVirtualMemory = "FreeVirtualMemory";
static const std::string propFreePhysicalMemory = "FreePhysicalMemory";
static const std::string propTotalVisibleMemorySize = "TotalVisibleMemorySize";
static const std::string propSizeStoredInPagingFiles = "SizeStoredInPagingFiles";
static const std::string propFreeSpaceInPagingFiles = "FreeSpaceInPagingFiles";
static const std::string propTotalSwapSpaceSize = "TotalSwapSpaceSize";
static const std::string propFreeSwapSpaceSize = "FreeSwapSpaceSize";
static const std::string propSwapUtilization = "SwapUtilization";
static const std::string propMemoryLoad = "MemoryLoad";
static const std::string propHandleCount = "HandleCount";
static const std::string propProcessCount = "ProcessCount";
static const std::string propThreadCount = "ThreadCount";
static const std::string propCommitTotal = "CommitTotal";
static const std::string propCommitLimit = "CommitLimit";
static const std::string propCommitPeak = "CommitPeak";
static const std::string propPhysicalTotal = "PhysicalTotal";
static const std::string propPhysicalAvailable = "PhysicalAvailable";
static const std::string propSystemCache = "SystemCache";
static const std::string propKernelTotal = "KernelTotal";
static const std::string propKernelPaged = "KernelPaged";
static const std::string propKernelNonpaged = "KernelNonpaged";
static const std::string propPageSize = "PageSize";
static const std::string propOSType = "OSType";
static const std::string propOSSubType = "OSSubType";
static const std::string propProductVendor = "ProductVendor";
static const std::string microsoft = "Microsoft Corporation";
static const std::string propLastBootUpTime = "LastBootUpTime";
static const std::string propUpTime = "UpTime";
static const std::string propBootConfigurationFileName = "BootConfigurationFileName";
static const std::string propBootConfigurationFileContents = "BootConfigurationFileContents";
static const std::string propInitConfigurationFileName = "InitConfigurationFileName";
static const std::string propInitConfigurationFileContents = "InitConfigurationFileContents";
static const std::string propKernelRingBufferName = "KernelRingBufferName";
static const std::string propKernelRingBufferContents = "KernelRingBufferContents";
static const std::string propCurrentTimeZone = "TheTimeZone";
static const std::string propDaylightSaving = "DaylightSaving";
static const std::string propLocalTime = "LocalDateTime";
static const std::string propGMTTime = "GMTDateTime";
static const std::string propSettingID = "SettingID";
static const std::string propSettingValue = "SettingValue";
static const std::string regKeyProdName = "ProductName";
static const std::string regKeyProdID = "ProductId";
static const std::string regKeyCurrentVersion = "CurrentVersion";
static const std::string regKeyRegisteredOwner = "RegisteredOwner";
static const std::string regKeyCSDVersion = "CSDVersion";
static const std::string regKeyBuildNumber = "CurrentBuildNumber";
static const std::string propPrimaryOwner = "PrimaryOwnerName";
static const std::string propCSName = "Name";
static const std::string propNameFormat = "NameFormat";
// propCompVersion has the same text, "Version", whereas propVersion above is "CurrentVersion".
static const std::string propOSVersion = "Version";
static const std::string propIDNum = "IdentifyingNumber";
static const std::string propVendor = "Vendor";
static const std::string propCompVersion = "Version";
static const std::string propDLLName = "DLLName";
static const std::string propINFName = "INFName";
static const std::string propTip = "Tip";
static const std::string propInstalledStatus = "ComponentInstalled";
static const std::string propParent = "Parent";
static const std::string propHidden = "Hidden";
static const std::string propFileSize = "FileSize";
static const std::string regKeyRegisterOwner = "RegisteredOwner";
// The tail of a CIM datetime: hours, minutes and seconds, microseconds, and the offset from UTC,
// all zero. Put behind an eight-digit date in the form yyyymmdd it gives 8 + 17 = 25 characters,
// the fixed length of a CIM datetime, and stands for midnight UTC.
static const std::string appendToDate = "000000.000000-000";
static const std::string propGroupComponent = "GroupComponent";
static const std::string propPartComponent = "PartComponent";
// The registry paths name no root key, so the caller has to open them below the right one. Windows
// ignores case in key names, so the capitals in MICROSOFT do no harm. The doubled backslashes are
// C++ escapes for single ones.
static const std::string uninstallInfoKey = "SOFTWARE\\MICROSOFT\\WINDOWS\\CurrentVersion\\Uninstall";
static const std::string osinfoKey = "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CurrentVersion";
static const std::string fixInfoKey = "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CurrentVersion\\HotFix";
// A relative path like the others: the environment of a user lies under the root key of that user,
// while systemEnvKey belongs to the local machine.
static const std::string userEnvKey = "Environment";
static const std::string systemEnvKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Copies the text of osinfoKey when it is initialized, so it has to stay below it. The two are
// separate strings with equal content.
static const std::string computerSystemKey = osinfoKey;
static const std::string componentKey =
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CurrentVersion\\Setup\\Oc Manager\\Subcomponents";
static const std::string pagefileKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
// The st_ texts are the keys of cimOSSubTypes below. "Server" is also contained in "Datacenter
// Server" and "Advanced Server", so a search by substring would have to try the longer texts
// first.
static const std::string st_workstation = "Workstation 4.0";
static const std::string st_home = "Home Edition";
static const std::string st_pro = "Professional";
static const std::string st_datacenter = "Datacenter Edition";
static const std::string st_enterprise = "Enterprise Edition";
static const std::string st_web = "Web Edition";
static const std::string st_standard = "Standard Edition";
static const std::string st_datacenter_server = "Datacenter Server";
static const std::string st_advanced_server = "Advanced Server";
static const std::string st_server = "Server";
static const std::string hotFix = "Hotfix";
// The query strings are pieces of an rpm query format, in which rpm replaces a tag such as %{NAME}
// by the value of the package. For a package called bash this piece prints "ProductName=bash|".
// The bar separates the fields, and rpm adds no newline of its own, so a format without one runs
// the packages together.
static const std::string nameQuery = propProdName + "=%{NAME}|";
static const std::string vendorQuery = propProdVendor + "=%{VENDOR}|";
static const std::string versionQuery = propProdVersion + "=%{VERSION}|";
// rpm prints INSTALLTIME as seconds since the epoch unless the tag carries a format modifier, so
// the value is a number and not a date text.
static const std::string installTimeQuery = propProdInstallDate + "=%{INSTALLTIME}|";
// From here on the property name is written into the literal instead of being taken from a
// constant, so renaming a property constant does not reach these pieces.
static const std::string summaryQuery = "Summary=%{SUMMARY}|";
static const std::string groupQuery = "Group=%{GROUP}|";
static const std::string sizeQuery = "Size=%{SIZE}|";
static const std::string buildTimeQuery = "BuildDate=%{BUILDTIME}|";
static const std::string releaseQuery = "Release=%{RELEASE}|";
static const std::string packagerQuery = "Packager=%{PACKAGER}|";
static const std::string licenseQuery = "License=%{LICENSE}|";
static const std::string platformQuery = "Platform=%{PLATFORM}|";
static const std::string urlQuery = "URL=%{URL}|";
static const std::string sourceRPMQuery = "SourceRPM=%{SOURCERPM}|";
static const std::string fileName = "rpm2.out";
// Ends in a space so that the format can follow directly. In a shell command the format needs
// quotes, because a bare | would start a pipe.
static const std::string rpmCmd = "rpm -qa --queryformat ";
static const std::string propKernelName = "KernelName";
static const std::string propKernelVersion = "KernelVersion";
static const std::string propKernelRelease = "KernelRelease";
static const std::string propHdwPlatform = "HardwarePlatform";
static const std::string releaseInfo = "cat /etc/redhat-release";
// This text and the next three are long option names of GNU uname without their dashes. unameCmd
// supplies the dashes: "uname --" followed by "kernel-name" gives "uname --kernel-name". A space
// between the two parts would break the option.
static const std::string kernelNameInfo = "kernel-name";
static const std::string kernelReleaseInfo = "kernel-release";
static const std::string kernelVersionInfo = "kernel-version";
static const std::string linuxOSInfo = "operating-system";
static const std::string unameCmd = "uname --";
static const std::string propUserName = "Name";
static const std::string propUserID = "UserID";
static const std::string propDescriptions = "Descriptions";
static const std::string propHost = "Host";
static const std::string propLocalityName = "LocalityName";
static const std::string propAccountEnabled = "AccountEnabled";
static const std::string propRequiresPassword = "RequiresPassword";
static const std::string propPasswordExpired = "PasswordExpired";
static const std::string propPasswordAge = "PasswordAge";
static const std::string propLastLogon = "LastLogon";
static const std::string propHomeDirectory = "HomeDirectory";
static const std::string propCanChangePassword = "UserCanChangePassword";
static const std::string propLogonServer = "LogonServer";
static const std::string propDomainName = "Domain";

// A Windows version or edition text with its CIM OSType or OSSubType code.
struct TESTBED_EXPORT TOSTypeEntry {
  // The text to look up, held as a copy. Entries built from the st_ constants therefore do not
  // change with them afterwards.
  std::string text;
  unsigned short code;
};

// A CIM property name with the registry value name it is read from.
struct TESTBED_EXPORT TRegistryPropertyPair {
  std::string property;
  std::string registryValue;
};

// Windows version numbers are kept as text, so "5.1" finds 67 by string comparison, and a longer
// form such as "5.1.0" would not equal the entry. The array size is written out: more than six
// entries would not compile, and fewer would leave entries with an empty text and code 0 at the
// end.
static const TOSTypeEntry cimOSTypes[6] = {{"0", 0}, {"1", 1}, {"4.0", 18}, {"5.0", 58}, {"5.1", 67}, {"5.2", 69}};

// The codes run from 0 to 11 in the order of the entries, so position and code agree: st_pro is at
// index 4 and has code 4. A new entry put in the middle would break that agreement for any code
// that indexes by it.
static const TOSTypeEntry cimOSSubTypes[12] = {
    {"unknown", 0},           {"other", 1},       {st_workstation, 2}, {st_home, 3},     {st_pro, 4},
    {st_datacenter, 5},       {st_enterprise, 6}, {st_web, 7},         {st_standard, 8}, {st_datacenter_server, 9},
    {st_advanced_server, 10}, {st_server, 11}};

// The CIM name comes first and the registry name second. "ProductVersion" is paired with
// "DisplayVersion", while "Version" goes with "ProductIdentifyingNumber". The last two pairs use
// the property name on both sides and do not use regKeyCollectionID or regKeySystemID. The strings
// are copied from the constants above, so this table has to stay below them.
static const TRegistryPropertyPair registryToPropPairs[7] = {
    {propProdIDNo, regKeyProductIDNo},   {propProdName, regKeyName},
    {propProdVersion, regKeyVersion},    {propProdInstallDate, regKeyInstallDate},
    {propProdVendor, regKeyPublisher},   {propProdCollectionID, propProdCollectionID},
    {propProdSystemID, propProdSystemID}};

} // namespace NQORVTAVIX20
