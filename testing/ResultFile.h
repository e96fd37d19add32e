#pragma once
// The result file of a harvester run, as the tests that run the program
// find and read it.
#include <string>

namespace tavixtest {

struct ChildResult;

// The result file a harvester run names on its console ("Writing XML data
// to file <path>"): the last one it names; empty when it names none.
std::string ResultFileOf(const std::string& consoleOutput);
std::string ResultFileOf(const ChildResult& run);

// The whole content of a result file, unpacked when it is gzip-compressed
// (a plain file reads as it is); empty when it cannot be read or its
// compressed data is damaged. Reading stops at `maxBytes` of unpacked data.
std::string UnpackResultFile(const std::string& path, size_t maxBytes = size_t(256) << 20);

// A result file's CIM-XML as the collector wrote it before a finding's
// record named the plug-in that wrote it: without the `Source` property of
// the heavy-hitter record class and of its records.
std::string WithoutFindingWriters(const std::string& cimXml);

// Writes a gzip bomb at `path`: a small file (about a thousandth of what it
// expands to) that expands to more than `expandedBytes`: the head of a
// result file, then comments without end, in gzip members of 1 MiB each.
// Whatever reads it builds no model and needs no memory beyond its
// buffers: what it costs is the expanding alone. False when it cannot be
// written.
bool WriteGzipBomb(const std::string& path, size_t expandedBytes);

} // namespace tavixtest
