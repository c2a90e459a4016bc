#pragma once

// The program's formatted user texts: see localizedFormat.
#include "engine/wire/localized_text.h"
