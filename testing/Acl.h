#pragma once
#include <string>
#include <vector>

namespace tavixtest {

// One entry of a POSIX access ACL: its tag (kAclUser and so on), its
// permissions (4 read, 2 write, 1 search) and, for a named user or group,
// its id.
struct AclEntry {
  unsigned tag;
  unsigned permissions;
  unsigned id;
};
const unsigned kAclUserObj = 0x01;
const unsigned kAclUser = 0x02;
const unsigned kAclGroupObj = 0x04;
const unsigned kAclGroup = 0x08;
const unsigned kAclMask = 0x10;
const unsigned kAclOther = 0x20;

// Gives `path` the access ACL of `entries` (the owner's, owning group's and
// others' among them; the mask too once there is a named one), in the form
// the kernel reads from the extended attribute, as setfacl would. False,
// with `why`, when it cannot, as on a file system without ACLs.
bool SetAccessAcl(const std::string& path, std::vector<AclEntry> entries, std::string& why);
// Gives the directory `dir` the default ACL of `entries`, which what is
// made in it inherits in place of the umask; false with `why` as above.
bool SetDefaultAcl(const std::string& dir, std::vector<AclEntry> entries, std::string& why);

// The owner rwx, group and others r-x, and `named` as given, with a mask
// of `mask`: the ACL of a directory of mode 0755 that grants more.
std::vector<AclEntry> AclOf(const std::vector<AclEntry>& named, unsigned mask = 07, unsigned group = 05);

} // namespace tavixtest
