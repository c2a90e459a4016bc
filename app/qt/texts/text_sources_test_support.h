#pragma once

// The program's texts as its sources and its language tables hold them, for
// the tests that read every text: the string literals of C++ sources, and
// every text of a language table.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/json.h"

namespace quandrel {

inline std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `code` as UTF-8.
inline void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The string literals of C++ source `text`, adjacent ones joined as the
// compiler joins them, with "\uXXXX" and simple escapes decoded; comments and
// character literals are skipped.
inline std::vector<std::string> stringLiterals(const std::string& text) {
  std::vector<std::string> literals;
  bool joinNext = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (text.compare(at, 2, "//") == 0) {
      at = text.find('\n', at);
      continue;
    }
    if (text.compare(at, 2, "/*") == 0) {
      at = text.find("*/", at + 2);
      at = at == std::string::npos ? at : at + 2;
      continue;
    }
    if (c == '\'') {
      for (++at; at < text.size() && text[at] != '\''; ++at) at += text[at] == '\\' ? 1 : 0;
      ++at;
      joinNext = false;
      continue;
    }
    if (c != '"') {
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') joinNext = false;
      ++at;
      continue;
    }
    std::string value;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] != '\\') {
        value += text[at];
        continue;
      }
      const char escaped = text[++at];
      if (escaped == 'u') {
        appendUtf8(value, static_cast<char32_t>(std::stoul(text.substr(at + 1, 4), nullptr, 16)));
        at += 4;
      } else {
        value += escaped == 'n' ? '\n' : escaped;
      }
    }
    ++at;
    if (joinNext) {
      literals.back() += value;
    } else {
      literals.push_back(value);
    }
    joinNext = true;
  }
  return literals;
}

inline bool isSource(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const bool code = file.extension() == ".cpp" || file.extension() == ".h";
  return code && !name.ends_with("_test.cpp") && name.find("test_support") == std::string::npos;
}

// Every text of a language table (a JSON object of English keys), a counted
// text's forms each on its own: (key, text) pairs. Throws when the file is no
// such object.
inline std::vector<std::pair<std::string, std::string>> languageTableTexts(const std::filesystem::path& table) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const json::Json texts = json::parse(readWhole(table));
  for (const auto& [key, value] : texts.items()) {
    if (value.is_object()) {
      for (const auto& [category, form] : value.items()) pairs.emplace_back(key, form.get<std::string>());
    } else {
      pairs.emplace_back(key, value.get<std::string>());
    }
  }
  return pairs;
}

}  // namespace quandrel
