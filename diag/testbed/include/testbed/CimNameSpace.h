#pragma once
// The one CIM namespace of every path the diagnostics framework makes and
// of its up-calls. Each unit holds its own copy.
#include <string>

static const std::string cimNameSpace = "root/cimv2";
