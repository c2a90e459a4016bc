#pragma once

#include <map>
#include <set>

#include "runtime/uuid.h"

namespace quandrel {

// Paired computers by their UUID: a set of them, and a value for each.
using PeerSet = std::set<Uuid>;
template <typename T>
using PeerMap = std::map<Uuid, T>;

}  // namespace quandrel
