#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <asio/execution_context.hpp>
#include <asio/io_context.hpp>

namespace quandrel {

// The exclusive section that the handlers of one io_context's socket objects
// run in, when the context's owner gave it one (ExclusiveEngineQueue): then
// work that another thread runs in that section never overlaps a socket's
// read, write or timer handler. Socket objects hand asio each handler
// wrapped by `exclusive`; on a context without a section it stays as it is.
//
// Threads: `attach` before the first socket object of the context is made;
// `of` and `exclusive` may be called from any thread.
class IoSection final : public asio::execution_context::service {
public:
  // Runs `work` in the section and returns when it has run.
  using Enter = std::function<void(const std::function<void()>& work)>;

  static asio::execution_context::id id;

  IoSection(asio::execution_context& context, Enter enter);
  // Without a section (asio's registry needs this one; `attach` never makes it).
  explicit IoSection(asio::execution_context& context) : asio::execution_context::service(context) {}

  // Gives `io` the section `enter` runs work in; false, changing nothing,
  // when it has one already.
  static bool attach(asio::io_context& io, Enter enter);
  // The section of `io`; null when it has none.
  static std::shared_ptr<const Enter> of(asio::io_context& io);

  // `handler`, made to run in `section` (as `of` gave it) when there is one.
  // Objects that wrap a handler for every read or write keep their
  // context's section rather than looking it up each time.
  template <class Handler>
  static auto exclusive(std::shared_ptr<const Enter> section, Handler handler) {
    return [enter = std::move(section), handler = std::move(handler)](auto&&... args) mutable {
      if (!enter) return handler(std::forward<decltype(args)>(args)...);
      (*enter)([&] { handler(std::forward<decltype(args)>(args)...); });
    };
  }
  // `handler`, made to run in the section of `io` when it has one.
  template <class Handler>
  static auto exclusive(asio::io_context& io, Handler handler) {
    return exclusive(of(io), std::move(handler));
  }

private:
  void shutdown() override {}

  std::shared_ptr<const Enter> enter_;
};

}  // namespace quandrel
