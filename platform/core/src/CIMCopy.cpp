/*
 * Copies CIM qualifier declarations, classes and instances from one namespace to another through
 * the ICIM interfaces. CopyClasses skips names the destination already has, so it can run on a
 * partly filled destination. CopyInstance requires the instance's class to be there already, so
 * classes are copied before instances. It fills the new instance through CopySetProperties, which
 * passes each value it takes through RebindReferences with the target namespace.
 */
#include <tavixcore/CIMCopy.h>
#include <tavixcore/ClassTree.h>
#include <tavixcore/TAVIXException.h>
#include "RepositoryImpl.h"

namespace NQORVTAVIX20 {

namespace NRepository {

void CopySetProperties(ICIMInstance& source, ICIMInstance& target,
                       const boost::shared_ptr<ICIMNamespace>& targetNamespace) {
  source.EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
    // Propagated properties are skipped, so the target keeps whatever its own class gives it for
    // them.
    if (!p->IsPropagated())
      target.SetPropertyValue(p->GetName(), RebindReferences(p->GetValue(), targetNamespace));
    return true;
  });
}

} // namespace NRepository

void TCIMCopy::CopyClasses(boost::shared_ptr<ICIMNamespace> source, boost::shared_ptr<ICIMNamespace> destination,
                           TContextMap context) {
  if (!source || !destination)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  // Qualifier declarations go in ahead of the classes, which may carry those qualifiers.
  std::vector<boost::shared_ptr<ICIMQualifierDecl>> decls;
  source->EnumerateQualifierDecls(TAddToVectorCallback<ICIMQualifierDecl>(decls), context);
  for (const boost::shared_ptr<ICIMQualifierDecl>& decl : decls)
    if (!destination->LookupQualifierDecl(decl->GetName(), context))
      destination->AllocateQualifierDecl(decl, context);
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  source->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots), context);
  // Each class after its superclass, which the copy needs in place.
  WalkClassTree(
      roots,
      [&](const boost::shared_ptr<ICIMClass>& cls) {
        const std::string name = cls->GetName(context);
        if (!destination->LookupClass(name, context))
          destination->AllocateClass(cls, context)->AddToNamespace(context);
        return true;
      },
      nullptr, context);
}

boost::shared_ptr<ICIMInstance> TCIMCopy::CopyInstance(boost::shared_ptr<ICIMInstance> instance,
                                                       boost::shared_ptr<ICIMNamespace> destination,
                                                       TContextMap context) {
  if (!instance || !destination)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<ICIMClass> sourceClass = instance->GetClass(context);
  if (!sourceClass)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  // The class is looked up by name in the destination, because the copy must be an instance of
  // that namespace's class and not of the source's.
  boost::shared_ptr<ICIMClass> cls = destination->GetClass(sourceClass->GetName(context), context);
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<ICIMInstance> copy = cls->AllocateInstance(context);
  NRepository::CopySetProperties(*instance, *copy, destination);
  // The instance is added after its properties are set, so it enters the namespace with its values
  // in place.
  copy->AddToNamespace(context);
  return copy;
}

} // namespace NQORVTAVIX20
