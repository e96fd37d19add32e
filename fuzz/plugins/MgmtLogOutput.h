#pragma once
// Where the event-log readers put their instances in the harnesses: every
// value is taken and forgotten, as the request's output handle would take
// it (the readers' own checks are what is being run).
#include <string>
#include <tavixcore/CIMDateTime.h>
#include "sel.h"

class TDiscardOutput : public IMgmtLogOutput {
public:
  qpxStatus GetInstance(const char* className) override {
    fOpen = true;
    fLast = className ? className : "";
    return qpxStatus{0};
  }
  qpxStatus AddProperty(const char* name, const char* value) override {
    if (!fOpen || !name || !value)
      return qpxStatus{3};
    fLast = value;
    return qpxStatus{0};
  }
  qpxStatus AddDateTimeProperty(const char* name, const NQORVTAVIX20::TCIMDateTime* value) override {
    if (!fOpen || !name || !value)
      return qpxStatus{3};
    fLast = value->ToString();
    return qpxStatus{0};
  }
  qpxStatus AddInstance() override {
    if (!fOpen)
      return qpxStatus{3};
    fOpen = false;
    return qpxStatus{0};
  }

private:
  bool fOpen = false;
  std::string fLast;
};
