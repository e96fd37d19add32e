#pragma once
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavixtest {

// Sets and unsets environment variables of this process for one test and
// restores the earlier values when it goes away.
class ScopedEnv {
public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    for (auto it = fSaved.rbegin(); it != fSaved.rend(); ++it) {
      if (it->second.first)
        ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    ::unsetenv(name.c_str());
  }

private:
  void Save(const std::string& name) {
    for (const auto& s : fSaved)
      if (s.first == name)
        return;
    const char* value = std::getenv(name.c_str());
    fSaved.push_back({name, {value != nullptr, value ? value : ""}});
  }

  std::vector<std::pair<std::string, std::pair<bool, std::string>>> fSaved;
};

} // namespace tavixtest
