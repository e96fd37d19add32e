#include "testing/Acl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <utility>

namespace tavixtest {

namespace {

void PutLe(std::string& to, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An id the kernel takes for "none": the entries of owner, group, mask and
// others carry no id of their own.
const unsigned kNoId = 0xFFFFFFFFu;

// Gives `path` the ACL of `entries` as the extended attribute `name`.
bool SetAcl(const std::string& path, const char* name, const char* kind, std::vector<AclEntry> entries,
            std::string& why) {
  // The kernel wants the entries by tag, and named ones by id.
  std::sort(entries.begin(), entries.end(),
            [](const AclEntry& a, const AclEntry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
  std::string value;
  PutLe(value, 2, 4); // the version of the attribute's layout
  for (const AclEntry& e : entries) {
    PutLe(value, e.tag, 2);
    PutLe(value, e.permissions, 2);
    PutLe(value, e.tag == kAclUser || e.tag == kAclGroup ? e.id : kNoId, 4);
  }
  if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0)
    return true;
  why = "cannot give " + path + " " + kind + ": " + std::strerror(errno);
  return false;
}

} // namespace

bool SetAccessAcl(const std::string& path, std::vector<AclEntry> entries, std::string& why) {
  return SetAcl(path, "system.posix_acl_access", "an access ACL", std::move(entries), why);
}

bool SetDefaultAcl(const std::string& dir, std::vector<AclEntry> entries, std::string& why) {
  return SetAcl(dir, "system.posix_acl_default", "a default ACL", std::move(entries), why);
}

std::vector<AclEntry> AclOf(const std::vector<AclEntry>& named, unsigned mask, unsigned group) {
  std::vector<AclEntry> entries = {{kAclUserObj, 07, 0}, {kAclGroupObj, group, 0}, {kAclOther, 05, 0}};
  entries.insert(entries.end(), named.begin(), named.end());
  entries.push_back({kAclMask, mask, 0});
  return entries;
}

} // namespace tavixtest
