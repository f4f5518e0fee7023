// A tiny check recorder for the Windows test programs run under Wine: one line per check,
// then "N passed, M failed".
#pragma once

#include <cstdio>
#include <string>

namespace hlasivo::wintest {

class Checks {
 public:
  bool check(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok) {
      ++passed_;
      std::printf("ok - %s\n", name.c_str());
    } else {
      ++failed_;
      std::printf("not ok - %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
    return ok;
  }
  int finish() const {
    std::printf("%d passed, %d failed\n", passed_, failed_);
    std::fflush(stdout);
    return failed_ ? 1 : 0;
  }
  int failed() const { return failed_; }

 private:
  int passed_ = 0, failed_ = 0;
};

}  // namespace hlasivo::wintest
