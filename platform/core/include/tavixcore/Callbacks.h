#pragma once
#include <vector>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace NQORVTAVIX20 {

// Enumerations hand each element to a callback; returning false stops them.
template <class T> using TEnumerateCallback = boost::function<bool(boost::shared_ptr<T>)>;

// Collects every element an enumeration delivers, in delivery order, at the
// end of the caller's vector. Copies refer to the same vector, which must
// outlive them.
template <class T> class TAddToVectorCallback {
public:
  explicit TAddToVectorCallback(std::vector<boost::shared_ptr<T>>& vec) : fVector(vec) {}
  ~TAddToVectorCallback() {}
  bool operator()(boost::shared_ptr<T> element) {
    fVector.push_back(element);
    return true;
  }

private:
  std::vector<boost::shared_ptr<T>>& fVector;
};

} // namespace NQORVTAVIX20
