#include <tavixcore/CIMCopy.h>
#include <tavixcore/TAVIXException.h>
#include "RepositoryImpl.h"

namespace NQORVTAVIX20 {

namespace NRepository {

void CopySetProperties(ICIMInstance& source, ICIMInstance& target,
                       const boost::shared_ptr<ICIMNamespace>& targetNamespace) {
  source.EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
    if (!p->IsPropagated())
      target.SetPropertyValue(p->GetName(), RebindReferences(p->GetValue(), targetNamespace));
    return true;
  });
}

} // namespace NRepository

namespace {

void CopyClassTree(const boost::shared_ptr<ICIMClass>& cls, const boost::shared_ptr<ICIMNamespace>& destination,
                   const TContextMap& context) {
  const std::string name = cls->GetName(context);
  if (!destination->LookupClass(name, context)) {
    boost::shared_ptr<ICIMClass> copy = destination->AllocateClass(cls, context);
    copy->AddToNamespace(context);
  }
  std::vector<boost::shared_ptr<ICIMClass>> subclasses;
  cls->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(subclasses), false, context);
  for (const boost::shared_ptr<ICIMClass>& sub : subclasses)
    CopyClassTree(sub, destination, context);
}

} // namespace

void TCIMCopy::CopyClasses(boost::shared_ptr<ICIMNamespace> source, boost::shared_ptr<ICIMNamespace> destination,
                           TContextMap context) {
  if (!source || !destination)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  std::vector<boost::shared_ptr<ICIMQualifierDecl>> decls;
  source->EnumerateQualifierDecls(TAddToVectorCallback<ICIMQualifierDecl>(decls), context);
  for (const boost::shared_ptr<ICIMQualifierDecl>& decl : decls)
    if (!destination->LookupQualifierDecl(decl->GetName(), context))
      destination->AllocateQualifierDecl(decl, context);
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  source->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots), context);
  for (const boost::shared_ptr<ICIMClass>& root : roots)
    CopyClassTree(root, destination, context);
}

boost::shared_ptr<ICIMInstance> TCIMCopy::CopyInstance(boost::shared_ptr<ICIMInstance> instance,
                                                       boost::shared_ptr<ICIMNamespace> destination,
                                                       TContextMap context) {
  if (!instance || !destination)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<ICIMClass> sourceClass = instance->GetClass(context);
  if (!sourceClass)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<ICIMClass> cls = destination->GetClass(sourceClass->GetName(context), context);
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<ICIMInstance> copy = cls->AllocateInstance(context);
  NRepository::CopySetProperties(*instance, *copy, destination);
  copy->AddToNamespace(context);
  return copy;
}

} // namespace NQORVTAVIX20
