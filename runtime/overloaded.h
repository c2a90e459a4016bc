#pragma once

namespace quandrel {

// A visitor made of one callable per alternative of a std::variant:
//   std::visit(Overloaded{[](const A& a) { ... }, [](const B& b) { ... }}, value);
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// Spelled out for compilers that do not deduce an aggregate's template
// arguments from its initialisers (clang 16).
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace quandrel
