#include <tavixcore/ClassTree.h>

#include <tavixcore/CIMModel.h>
#include <tavixcore/Callbacks.h>

namespace NQORVTAVIX20 {

namespace {

// A class entered and the subclasses still to walk below it.
struct TLevel {
  boost::shared_ptr<ICIMClass> cls;
  std::vector<boost::shared_ptr<ICIMClass>> subclasses;
  size_t next = 0;
};

} // namespace

void WalkClassTree(const std::vector<boost::shared_ptr<ICIMClass>>& roots,
                   const std::function<bool(const boost::shared_ptr<ICIMClass>&)>& enter,
                   const std::function<void(const boost::shared_ptr<ICIMClass>&)>& leave, const TContextMap& context) {
  std::vector<TLevel> path;
  auto descend = [&](const boost::shared_ptr<ICIMClass>& cls) {
    path.emplace_back();
    path.back().cls = cls;
    if (enter(cls))
      cls->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(path.back().subclasses), false, context);
  };
  for (const boost::shared_ptr<ICIMClass>& root : roots) {
    descend(root);
    while (!path.empty()) {
      TLevel& level = path.back();
      if (level.next < level.subclasses.size()) {
        // Taken out of the list: what the walk has passed is not held.
        boost::shared_ptr<ICIMClass> sub;
        sub.swap(level.subclasses[level.next++]);
        descend(sub);
        continue;
      }
      const boost::shared_ptr<ICIMClass> cls = level.cls;
      path.pop_back();
      if (leave)
        leave(cls);
    }
  }
}

} // namespace NQORVTAVIX20
