#include "runtime/io_section.h"

namespace quandrel {

asio::execution_context::id IoSection::id;

IoSection::IoSection(asio::execution_context& context, Enter enter)
    : asio::execution_context::service(context), enter_(std::make_shared<const Enter>(std::move(enter))) {}

bool IoSection::attach(asio::io_context& io, Enter enter) {
  if (asio::has_service<IoSection>(io)) return false;
  try {
    asio::add_service(io, new IoSection(io, std::move(enter)));
  } catch (const asio::service_already_exists&) {
    return false;
  }
  return true;
}

std::shared_ptr<const IoSection::Enter> IoSection::of(asio::io_context& io) {
  if (!asio::has_service<IoSection>(io)) return nullptr;
  return asio::use_service<IoSection>(io).enter_;
}

}  // namespace quandrel
