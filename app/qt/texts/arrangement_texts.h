#pragma once

#include <string_view>

#include "app/features/arrangement_texts.h"

namespace quandrel {

// The English words of the texts of the arrangement.

std::string_view english(ArrangementAlert kind);

}  // namespace quandrel
