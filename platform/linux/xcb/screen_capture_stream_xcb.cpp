#include "platform/linux/xcb/screen_capture_stream_xcb.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/linux/xcb/capture_inventory_xcb.h"
#include "runtime/clock.h"

namespace quandrel::platform {

namespace {

constexpr const char* kGrabQueueLabel = "com.brightwerks.Quandrel.screen-capture-grab";
// The pointer is looked at no more often than this, for captures that draw it.
constexpr std::int64_t kMaximumCursorChecksPerSecond = 30;

double frameInterval(std::int64_t framesPerSecond) { return 1.0 / double(std::max<std::int64_t>(1, framesPerSecond)); }

}  // namespace

ScreenCaptureStreamXcb::ScreenCaptureStreamXcb(std::shared_ptr<XcbConnection> connection, std::string displayName,
                                               Executor& queue, CaptureTarget target, CaptureDisplay display,
                                               CaptureStreamConfiguration configuration, Handlers handlers)
    : connection_(std::move(connection)),
      displayName_(std::move(displayName)),
      gate_(queue),
      target_(target),
      display_(display),
      handlers_(std::move(handlers)),
      configuration_(std::move(configuration)),
      grabQueue_(kGrabQueueLabel) {}

ScreenCaptureStreamXcb::~ScreenCaptureStreamXcb() {
  gate_.close();
  grabQueue_.sync([this] { tearDown(); });
}

void ScreenCaptureStreamXcb::start(std::function<void(std::optional<PlatformError>)> completion) {
  grabQueue_.async([this, completion = std::move(completion)] {
    auto error = setUp();
    if (error) tearDown();
    if (completion) gate_.post([completion, error] { completion(error); });
    if (!error) grab();
  });
}

void ScreenCaptureStreamXcb::update(CaptureStreamConfiguration configuration,
                                   std::function<void(std::optional<PlatformError>)> completion) {
  grabQueue_.async([this, configuration = std::move(configuration), completion = std::move(completion)] {
    std::optional<PlatformError> error;
    if (!started_ || ended_) {
      error = PlatformError::failed("the capture is not running");
    } else if (configuration.width < 1 || configuration.height < 1) {
      error = PlatformError::failed("the output size is empty");
    } else {
      configuration_ = configuration;
      pool_.reset();
      lastSequence_ = 0;
    }
    if (completion) gate_.post([completion, error] { completion(error); });
    if (!error) grab();
  });
}

std::optional<PlatformError> ScreenCaptureStreamXcb::setUp() {
  if (started_ || ended_) return PlatformError::failed("the capture was already started");
  if (configuration_.width < 1 || configuration_.height < 1) return PlatformError::failed("the output size is empty");
  link_ = connection_->link();
  if (!link_) return PlatformError::failed("the display connection is down");
  const bool window = target_.kind != CaptureTarget::Kind::display;
  if (!announceCaptureExtensions(*link_, window)) {
    return PlatformError::unavailable("the display server lacks XFixes, DAMAGE or Composite");
  }
  const xcb_window_t drawable = window ? target_.id : link_->root();
  if (window) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (!link_->check(xcb_change_window_attributes_checked(link_->get(), drawable, XCB_CW_EVENT_MASK, &mask))) {
      return PlatformError::failed("the window has closed");
    }
    if (!link_->check(xcb_composite_redirect_window_checked(link_->get(), drawable,
                                                             XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
      return PlatformError::failed("the window cannot be redirected");
    }
    redirected_ = true;
  }
  damageEvent_ = static_cast<std::uint8_t>(link_->extension(&xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY);
  const std::uint32_t damage = xcb_generate_id(link_->get());
  if (!link_->check(xcb_damage_create_checked(link_->get(), damage, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
    return PlatformError::failed("change reports cannot be had for the capture");
  }
  damage_ = damage;
  if (!window) {
    region_ = xcb_generate_id(link_->get());
    if (!link_->check(xcb_xfixes_create_region_checked(link_->get(), region_, 0, nullptr))) region_ = 0;
  }
  openReadingLink();
  reader_ = std::make_unique<ShmImageReader>(reads_);
  registration_ = connection_->addParticipant(*this);
  if (!registration_) return PlatformError::failed("the display connection has ended");
  started_ = true;
  if (!window && configuration_.showsCursor) watchCursor();
  return std::nullopt;
}

// A display's stream reads through a link of its own (see the header);
// windows, and displays whose server refuses one more client, read through
// the pump's link.
void ScreenCaptureStreamXcb::openReadingLink() {
  reads_ = link_;
  if (target_.kind != CaptureTarget::Kind::display) return;
  auto own = XcbLink::connect(displayName_, nullptr);
  if (!own || !announceCaptureExtensions(**own, false)) return;
  reads_ = std::move(*own);
}

void ScreenCaptureStreamXcb::event(XcbLink&, const xcb_generic_event_t& event) {
  const std::uint8_t type = event.response_type & 0x7F;
  const std::uint32_t damage = damage_.load();
  if (damage != 0 && type == damageEvent_.load()) {
    const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    if (notify.damage != damage) return;
    const double reportedAt = uptimeNow();
    grabQueue_.async([this, reportedAt] { changed(reportedAt); });
    return;
  }
  if (target_.kind == CaptureTarget::Kind::display) return;
  if (type == XCB_DESTROY_NOTIFY &&
      reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == target_.id) {
    grabQueue_.async([this] { fail("the window has closed"); });
  } else if (type == XCB_UNMAP_NOTIFY &&
             reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == target_.id) {
    // A hidden child window (a closed menu) may be shown again: its stream
    // waits for that instead of ending.
    if (target_.kind != CaptureTarget::Kind::childWindow) grabQueue_.async([this] { fail("the window was hidden"); });
  } else if (type == XCB_MAP_NOTIFY && reinterpret_cast<const xcb_map_notify_event_t&>(event).window == target_.id) {
    grabQueue_.async([this] { changed(std::nullopt); });
  } else if (type == XCB_CONFIGURE_NOTIFY &&
             reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == target_.id) {
    grabQueue_.async([this] { changed(std::nullopt); });
  }
}

void ScreenCaptureStreamXcb::disconnected() {
  grabQueue_.async([this] { fail("the display went away"); });
}

void ScreenCaptureStreamXcb::changed(std::optional<double> reportedAt) {
  if (!started_ || ended_) return;
  if (reportedAt && !pendingReport_) pendingReport_ = reportedAt;
  if (grabScheduled_) return;
  const double wait = lastGrab_ + frameInterval(configuration_.framesPerSecond) - uptimeNow();
  if (wait <= 0) {
    grab();
    return;
  }
  grabScheduled_ = true;
  grabQueue_.after(wait, [this] {
    grabScheduled_ = false;
    grab();
  });
}

void ScreenCaptureStreamXcb::grab() {
  if (!started_ || ended_) return;
  auto frame = target_.kind != CaptureTarget::Kind::display ? readWindow(*reads_) : readDisplay(*reads_);
  // Nobody else looks at the reading link's events: the errors of its
  // unchecked requests are dropped here, as the pump would log and drop them.
  if (reads_ && reads_ != link_) {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(reads_->get())) std::free(event);
  }
  if (!frame) return;
  lastGrab_ = uptimeNow();
  frame->captureUptime = lastGrab_;
  frame->displayUptime = pendingReport_;
  frame->sequence = nextScreenFrameSequence();
  lastSequence_ = frame->sequence;
  pendingReport_.reset();
  deliver(std::move(*frame));
  if (target_.kind == CaptureTarget::Kind::display) scheduleRefresh();
}

// A display that shows no change still sends its picture now and then: a
// viewer then knows the stream is alive (see ScreenCapture::Stream).
void ScreenCaptureStreamXcb::scheduleRefresh() {
  grabQueue_.after(ScreenCapture::kDisplayRefreshSeconds, [this, grabbed = lastGrab_] {
    if (lastGrab_ == grabbed) changed(std::nullopt);
  });
}

ScreenFrame ScreenCaptureStreamXcb::frameOf(ComposedPicture picture) {
  return ScreenFrame{.width = picture.width,
                     .height = picture.height,
                     .stride = picture.width * 4,
                     .pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(picture.bytes)),
                     .contentRect = picture.content};
}

// At most one picture waits for the executor: a newer one replaces it, so a
// slow consumer never has pictures piling up behind it.
void ScreenCaptureStreamXcb::deliver(ScreenFrame frame) {
  if (!handlers_.frame) return;
  {
    std::lock_guard lock(waiting_->mutex);
    const bool scheduled = waiting_->frame.has_value();
    if (scheduled) frame.follow(*waiting_->frame);
    waiting_->frame = std::move(frame);
    if (scheduled) return;
  }
  gate_.post([waiting = waiting_, handler = handlers_.frame] {
    std::optional<ScreenFrame> frame;
    {
      std::lock_guard lock(waiting->mutex);
      frame.swap(waiting->frame);
    }
    if (frame) handler(std::move(*frame));
  });
}

std::optional<ScreenFrame> ScreenCaptureStreamXcb::readDisplay(XcbLink& link) {
  if (region_ != 0 && configuration_.width == display_.pixelWidth && configuration_.height == display_.pixelHeight) {
    return readDisplayChanges(link);
  }
  // Changes from here on come as a new report and a new grab.
  xcb_damage_subtract(link.get(), damage_.load(), XCB_NONE, XCB_NONE);
  auto pixels = reader_->read(link.root(), static_cast<std::int16_t>(display_.originX),
                              static_cast<std::int16_t>(display_.originY),
                              static_cast<std::uint16_t>(display_.pixelWidth),
                              static_cast<std::uint16_t>(display_.pixelHeight));
  if (!pixels) {
    fail(pixels.error().connectionLost() ? "the display went away" : "the display can no longer be read");
    return std::nullopt;
  }
  auto picture = stretch(std::move(*pixels), configuration_.width, configuration_.height);
  if (configuration_.showsCursor) {
    if (auto cursor = readCursorImage(link)) {
      cursorX_ = cursor->x;
      cursorY_ = cursor->y;
      const auto x = (cursor->x - display_.originX) * picture.width / std::max<std::int64_t>(1, display_.pixelWidth);
      const auto y = (cursor->y - display_.originY) * picture.height / std::max<std::int64_t>(1, display_.pixelHeight);
      drawCursor(picture, *cursor, x, y);
    }
  }
  return frameOf(std::move(picture));
}

// A display at its own size: only what changed since the pool's picture was
// last written is read, into that picture, and the frame says what changed.
std::optional<ScreenFrame> ScreenCaptureStreamXcb::readDisplayChanges(XcbLink& link) {
  const std::int64_t width = display_.pixelWidth;
  const std::int64_t height = display_.pixelHeight;
  if (!pool_) pool_ = std::make_unique<CaptureFramePool>(width, height);
  auto grab = pool_->begin(takeDamage(link));
  const auto stride = static_cast<std::size_t>(width * 4);
  // Changes made while the reads ran may show in them already. They, and
  // the pointer to draw, are asked for right behind the last read (the
  // server answers in order), so their answers come without round trips of
  // their own.
  std::optional<xcb_xfixes_fetch_region_cookie_t> lateRequest;
  std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorRequest;
  const auto askLate = [&] {
    lateRequest = requestDamage(link);
    if (configuration_.showsCursor) cursorRequest = xcb_xfixes_get_cursor_image(link.get());
  };
  for (std::size_t i = 0; i < grab.reads.size(); ++i) {
    const auto& rect = grab.reads[i];
    auto read = reader_->readInto(link.root(), static_cast<std::int16_t>(display_.originX + rect.x),
                                  static_cast<std::int16_t>(display_.originY + rect.y),
                                  static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height),
                                  grab.pixels->data() + static_cast<std::size_t>(rect.y) * stride + rect.x * 4, stride,
                                  i + 1 == grab.reads.size() ? askLate : std::function<void()>{});
    if (!read) {
      if (lateRequest) xcb_discard_reply(link.get(), lateRequest->sequence);
      if (cursorRequest) xcb_discard_reply(link.get(), cursorRequest->sequence);
      pool_.reset();
      fail(read.error().connectionLost() ? "the display went away" : "the display can no longer be read");
      return std::nullopt;
    }
  }
  if (!lateRequest) askLate();
  const auto late = damageOf(link, *lateRequest);
  PixelRect pointer;
  if (cursorRequest) {
    if (auto cursor = cursorImageOf(link, *cursorRequest)) {
      cursorX_ = cursor->x;
      cursorY_ = cursor->y;
      pointer = drawCursor(grab.pixels->data(), width, height, *cursor, cursor->x - display_.originX,
                           cursor->y - display_.originY);
    }
  }
  auto changes = pool_->finish(pointer, late);
  ScreenFrame frame{.width = width,
                    .height = height,
                    .stride = width * 4,
                    .pixels = std::move(grab.pixels),
                    .contentRect = {0, 0, double(width), double(height)}};
  if (changes && lastSequence_ != 0) {
    frame.changedSince = lastSequence_;
    frame.changed = std::move(*changes);
  }
  return frame;
}

// Where the display changed since the last call, in its own pixels; the
// damage is cleared, so later changes come as a new report. Absent when the
// server could not tell.
std::optional<std::vector<PixelRect>> ScreenCaptureStreamXcb::takeDamage(XcbLink& link) {
  return damageOf(link, requestDamage(link));
}

// The first half of `takeDamage`: clears the damage into the region and asks
// for the region, without waiting.
xcb_xfixes_fetch_region_cookie_t ScreenCaptureStreamXcb::requestDamage(XcbLink& link) {
  xcb_damage_subtract(link.get(), damage_.load(), XCB_NONE, region_);
  return xcb_xfixes_fetch_region(link.get(), region_);
}

// The second half of `takeDamage`: the answer to `request`.
std::optional<std::vector<PixelRect>> ScreenCaptureStreamXcb::damageOf(XcbLink& link,
                                                                       xcb_xfixes_fetch_region_cookie_t request) {
  auto reply = link.reply(request, xcb_xfixes_fetch_region_reply);
  if (!reply) return std::nullopt;
  const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply->get());
  const int count = xcb_xfixes_fetch_region_rectangles_length(reply->get());
  std::vector<PixelRect> damage;
  damage.reserve(static_cast<std::size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    damage.push_back({rects[i].x - display_.originX, rects[i].y - display_.originY, rects[i].width, rects[i].height});
  }
  return damage;
}

std::optional<ScreenFrame> ScreenCaptureStreamXcb::readWindow(XcbLink& link) {
  // Changes from here on come as a new report and a new grab.
  xcb_damage_subtract(link.get(), damage_.load(), XCB_NONE, XCB_NONE);
  auto geometry = link.reply(xcb_get_geometry(link.get(), target_.id), xcb_get_geometry_reply);
  if (!geometry) {
    fail("the window has closed");
    return std::nullopt;
  }
  const std::int64_t windowWidth = (*geometry)->width;
  const std::int64_t windowHeight = (*geometry)->height;
  DisplayBounds part = configuration_.sourceRect.value_or(DisplayBounds{0, 0, double(windowWidth), double(windowHeight)});
  const auto x = std::clamp<std::int64_t>(std::int64_t(part.x), 0, windowWidth - 1);
  const auto y = std::clamp<std::int64_t>(std::int64_t(part.y), 0, windowHeight - 1);
  const auto width = std::clamp<std::int64_t>(std::int64_t(part.width), 1, windowWidth - x);
  const auto height = std::clamp<std::int64_t>(std::int64_t(part.height), 1, windowHeight - y);
  const xcb_pixmap_t pixmap = xcb_generate_id(link.get());
  if (!link.check(xcb_composite_name_window_pixmap_checked(link.get(), target_.id, pixmap))) {
    // Not viewable at the moment: wait for the next change.
    return std::nullopt;
  }
  auto pixels = reader_->read(pixmap, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  xcb_free_pixmap(link.get(), pixmap);
  (void)link.flush();
  if (!pixels) {
    if (pixels.error().connectionLost()) fail("the display went away");
    return std::nullopt;
  }
  return frameOf(layOut(std::move(*pixels), configuration_.width, configuration_.height, configuration_.scalesToFit));
}

// Pointer moves change no pixels, so captures that draw the pointer look at
// it on a timer and grab when it moved.
void ScreenCaptureStreamXcb::watchCursor() {
  const auto rate = std::min(kMaximumCursorChecksPerSecond, std::max<std::int64_t>(1, configuration_.framesPerSecond));
  grabQueue_.after(1.0 / double(rate), [this] {
    if (!started_ || ended_ || !configuration_.showsCursor) return;
    auto pointer = reads_->reply(xcb_query_pointer(reads_->get(), reads_->root()), xcb_query_pointer_reply);
    if (pointer && ((*pointer)->root_x != cursorX_ || (*pointer)->root_y != cursorY_)) changed(std::nullopt);
    watchCursor();
  });
}

void ScreenCaptureStreamXcb::fail(const std::string& reason) {
  if (ended_) return;
  const bool wasStarted = started_;
  tearDown();
  if (wasStarted && handlers_.stopped) {
    gate_.post([handler = handlers_.stopped, reason] { handler(PlatformError::failed(reason)); });
  }
}

void ScreenCaptureStreamXcb::tearDown() {
  // No pump callback runs once this returns; later ones posted before are
  // ignored below.
  registration_.reset();
  if (ended_) return;
  ended_ = true;
  started_ = false;
  const std::uint32_t damage = damage_.exchange(0);
  reader_.reset();
  reads_.reset();
  pool_.reset();
  if (!link_) return;
  if (damage != 0) xcb_damage_destroy(link_->get(), damage);
  if (region_ != 0) xcb_xfixes_destroy_region(link_->get(), region_);
  region_ = 0;
  if (redirected_) {
    xcb_composite_unredirect_window(link_->get(), target_.id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(link_->get(), target_.id, XCB_CW_EVENT_MASK, &none);
  }
  (void)link_->flush();
  link_.reset();
}

}  // namespace quandrel::platform
