#pragma once
// Reading and looking into snapshots for the collector's tests.
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace harvestertest {

// A new, empty in-memory namespace.
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> EmptyNamespace();
// A new namespace holding the system's schema (data/schema of the sources).
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> SchemaNamespace();
// A new namespace holding the document at `path` (plain or gzip).
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> Load(const std::string& path);
// The namespace as one CIM-XML document.
std::string Document(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns);
// The uncompressed bytes of a gzip file; empty when it cannot be read.
std::string Gunzip(const std::string& path);
// Writes the namespace as a gzip-compressed result file, as the collector
// does; false when the file cannot be written.
bool WriteResultFile(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns, const std::string& path);

// The set properties of every instance of a class itself (not of its
// subclasses), as text, in enumeration order; empty when the class is
// missing.
typedef std::map<std::string, std::string> TProperties;
std::vector<TProperties> Instances(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns,
                                   const std::string& className);

// The log records (core and heavy-hitters) with their class in
// "CreationClassName", in enumeration order.
std::vector<TProperties> LogRecords(const boost::shared_ptr<NQORVTAVIX20::ICIMNamespace>& ns);

// The names of the entries of a directory, sorted, without "." and "..".
std::vector<std::string> DirectoryEntries(const std::string& dir);

} // namespace harvestertest
