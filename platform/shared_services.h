#pragma once

#include <memory>
#include <utility>

#include "platform/image_codec.h"
#include "platform/pasteboard.h"

namespace quandrel::platform {

// Forwarders a Platform hands out for a backend it shares among every
// service it makes (one connection, one change count): each forwards every
// call and keeps the backend alive as long as it lives.

class SharedPasteboard final : public Pasteboard {
public:
  explicit SharedPasteboard(std::shared_ptr<Pasteboard> backend) : backend_(std::move(backend)) {}
  std::string name() const override { return backend_->name(); }
  std::int64_t changeCount() override { return backend_->changeCount(); }
  std::size_t itemCount() override { return backend_->itemCount(); }
  std::vector<std::string> types(std::size_t item) override { return backend_->types(item); }
  Read data(std::size_t item, std::string_view type, std::size_t maximumBytes) override {
    return backend_->data(item, type, maximumBytes);
  }
  std::expected<void, PlatformError> write(std::vector<Item> items) override {
    return backend_->write(std::move(items));
  }
  Created<Watch> watchChanges(Executor& queue, std::function<void()> changed) override {
    return backend_->watchChanges(queue, std::move(changed));
  }

private:
  std::shared_ptr<Pasteboard> backend_;
};

class SharedImageCodec final : public ImageCodec {
public:
  explicit SharedImageCodec(std::shared_ptr<ImageCodec> backend) : backend_(std::move(backend)) {}
  std::optional<PixelSize> pixelSize(ByteSpan encoded) override { return backend_->pixelSize(encoded); }
  std::unique_ptr<Image> decode(ByteSpan encoded, std::int64_t maximumBytes) override {
    return backend_->decode(encoded, maximumBytes);
  }
  std::optional<Bytes> encodePng(const Image& image, std::int64_t maximumBytes) override {
    return backend_->encodePng(image, maximumBytes);
  }

private:
  std::shared_ptr<ImageCodec> backend_;
};

}  // namespace quandrel::platform
