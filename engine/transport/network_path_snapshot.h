#pragma once

#include <set>
#include <string>

namespace quandrel {

// This machine's network path reduced to what a lane compares: the names of
// the interfaces the path lists as available, the names of those whose type
// the path uses, and whether the path is usable. Never stored or sent.
struct NetworkPathSnapshot {
  std::set<std::string> available;
  std::set<std::string> used;
  bool satisfied = false;

  friend bool operator==(const NetworkPathSnapshot&, const NetworkPathSnapshot&) = default;
};

}  // namespace quandrel
