#pragma once
// What a program asks of the snapshot comparison. The provider "delta"
// (registered while libdelta.nsp loads, so before main() in a program that
// links it) makes namespaces that compare snapshots. A program drives one
// in this order:
//   provider "delta" -> AllocateNamespace(TContextMap())
//   GetComparison(namespace)
//   SetSpecFileName(<program dir>/data/deltaspec.xml)
//   AddNamespaceToCompareList(current snapshot), then each earlier snapshot
//   SetComparedDocuments(the documents read for them)
//   FindDifferences()
// and then reads the namespace like any other: the differences, and through
// them the compared snapshots.
#include <delta/Export.h>
#include <string>
#include <boost/shared_ptr.hpp>
#include <saxreader/ModelBudget.h>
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
  // The documents the compared snapshots were read from, together: what
  // the comparison builds is charged on top of what reading them built,
  // and the whole may cost no more than the reader lets documents of their
  // size build. Not told, only the reader's cap bounds it.
  virtual void SetComparedDocuments(const TDocumentCost& read) = 0;
  // Runs the comparison once; returns when every difference is recorded,
  // and throws otherwise.
  virtual void FindDifferences() = 0;
  // Why the last FindDifferences failed, in the words the user is told
  // (e.g. "<rules file> line 54: class 'X' is not in the current snapshot's schema");
  // empty when it did not, or when nothing more than its status is known.
  virtual const std::string& GetFailureReason() const = 0;
};

// The comparison of a namespace the provider "delta" made, sharing its
// ownership; empty for any other namespace.
DELTA_EXPORT boost::shared_ptr<IDeltaComparison> GetComparison(const boost::shared_ptr<ICIMNamespace>& ns);

} // namespace NQORVTAVIX20
