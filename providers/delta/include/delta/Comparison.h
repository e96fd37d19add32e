#pragma once
// What a program asks of the snapshot comparison. The provider "delta"
// (registered while libdelta.nsp loads, so before main() in a program that
// links it) makes namespaces that compare snapshots. A program drives one
// in this order:
//   provider "delta" -> AllocateNamespace(TContextMap())
//   GetComparison(namespace)
//   SetSpecFileName(<program dir>/data/deltaspec.xml)
//   AddNamespaceToCompareList(current snapshot), then each earlier snapshot
//   FindDifferences()
// and then reads the namespace like any other: the differences, and through
// them the compared snapshots.
#include <delta/Export.h>
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

class DELTA_EXPORT IDeltaComparison {
public:
  virtual ~IDeltaComparison();
  // The rules file the comparison reads.
  virtual void SetSpecFileName(std::string path) = 0;
  // The first namespace added (container 0) is the master the others are
  // compared with; each later one is numbered in the order added.
  virtual void AddNamespaceToCompareList(boost::shared_ptr<ICIMNamespace> ns) = 0;
  // Runs the comparison once; returns when every difference is recorded,
  // and throws otherwise.
  virtual void FindDifferences() = 0;
};

// The comparison of a namespace the provider "delta" made, sharing its
// ownership; empty for any other namespace.
DELTA_EXPORT boost::shared_ptr<IDeltaComparison> GetComparison(const boost::shared_ptr<ICIMNamespace>& ns);

} // namespace NQORVTAVIX20
