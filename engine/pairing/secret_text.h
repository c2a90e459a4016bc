#pragma once

#include <string>

#include <openssl/mem.h>

namespace quandrel {

// Overwrites a secret text (a PIN) in place before emptying it, so it does not
// linger in freed memory.
inline void wipe(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace quandrel
