#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_error.h"
#include "runtime/bytes.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// Pasteboard type identifiers: the system's names for the kinds of data a
// pasteboard item carries. Engines speak only these; a backend maps them to
// its own formats (X11 selection targets) and back.
namespace pasteboard_type {
inline constexpr std::string_view kPlainText = "public.utf8-plain-text";  // UTF-8 text
inline constexpr std::string_view kRtf = "public.rtf";
inline constexpr std::string_view kHtml = "public.html";
inline constexpr std::string_view kPng = "public.png";
inline constexpr std::string_view kTiff = "public.tiff";
inline constexpr std::string_view kJpeg = "public.jpeg";
inline constexpr std::string_view kHeic = "public.heic";
inline constexpr std::string_view kGif = "com.compuserve.gif";
inline constexpr std::string_view kWebp = "org.webmproject.webp";
inline constexpr std::string_view kBmp = "com.microsoft.bmp";
// One copied location per item, as URI text: a file of this computer
// ("file:///..."), or what the copying program listed where that is not
// one (another computer's file, a location of another scheme), for the
// reader to leave out.
inline constexpr std::string_view kFileUrl = "public.file-url";
// Present when the file manager itself copied files (as opposed to a program
// that offers a file location beside other data).
inline constexpr std::string_view kFileManagerNode = "com.apple.finder.node";
// Present, with no data, on the first item when the program that copied the
// files marked them as cut (its own paste would move them). Read only: a
// write never offers it.
inline constexpr std::string_view kFilesCut = "com.brightwerks.quandrel.files-cut";
// Private types of this program: where published clipboard content came from,
// and the placeholder of a peer's copied files.
inline constexpr std::string_view kClipboardSource = "com.brightwerks.quandrel.clipboard-source";
inline constexpr std::string_view kRemoteFiles = "com.brightwerks.quandrel.remote-files";
}  // namespace pasteboard_type

// The desktop's general pasteboard (its clipboard), in the terms the
// clipboard and file engines use: a change count, an ordered list of items,
// each offering data under one or more types, and one call that replaces the
// whole content.
//
// Threads: every call may be made from any thread and blocks until the
// backend has the answer (a backend with its own connection and thread waits
// for that thread). The backend keeps itself consistent but does not order
// one engine's calls against another's: the engines make every call under
// the one lock of PasteboardAccess, which is theirs. Changes are heard
// through a change watch where the backend has an event for them (X11:
// XFixes reports every new owner of the selection), else found by polling
// `changeCount`.
//
// A watch's callback is posted to the Executor named in `watchChanges`,
// never run inline within any call: from the backend's own event thread, or
// from the thread whose `write` made the change. Lifetime: destroying a
// Watch ends it; destroyed on its executor, its callback does not run
// afterwards, not even one already posted; destroyed elsewhere, a call
// running at that moment finishes. A watch may outlive the pasteboard (it
// then hears nothing more).
//
// Content that another program owns may change between any two calls: an
// index past the end reads as an item that offers nothing.
class Pasteboard {
public:
  // The data of one type in one item.
  struct Representation {
    std::string type;
    Bytes data;
    friend bool operator==(const Representation&, const Representation&) = default;
  };
  // One item: its representations in the order they are offered.
  using Item = std::vector<Representation>;

  // What reading one type of one item gave.
  struct Read {
    enum class Status {
      present,   // `data` holds it (possibly empty)
      absent,    // not offered, or offered but not readable now
      tooLarge,  // more bytes than the reader allowed; none of them are kept
    };
    Status status = Status::absent;
    Bytes data;

    bool isPresent() const { return status == Status::present; }
    friend bool operator==(const Read&, const Read&) = default;
  };

  // A change watch (see `watchChanges`).
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~Pasteboard() = default;

  // The pasteboard's name; pasteboards of one name are the same pasteboard.
  virtual std::string name() const = 0;
  // Grows by at least one with every change of the content, whoever made it
  // (a write through this interface too); never goes down.
  virtual std::int64_t changeCount() = 0;
  virtual std::size_t itemCount() = 0;
  // The types `item` offers, in its owner's order.
  virtual std::vector<std::string> types(std::size_t item) = 0;
  // The data of `type` in `item`, allowing at most `maximumBytes`: a larger
  // representation is refused (tooLarge) without being held in memory.
  virtual Read data(std::size_t item, std::string_view type, std::size_t maximumBytes) = 0;
  // Replaces the whole content by `items`, in order, as one change. An error
  // means the system refused the write; the content is then as it was.
  virtual std::expected<void, PlatformError> write(std::vector<Item> items) = 0;
  // Posts `changed` to `queue` after each change of the change count: every
  // change is followed by a call that begins after the count has moved, so
  // the count read there shows it (or a later one). Changes close together
  // may come as fewer calls; a call may come without a change. Unavailable
  // when the backend has no event for changes: poll `changeCount` then.
  virtual Created<Watch> watchChanges(Executor& queue, std::function<void()> changed) = 0;
};

}  // namespace quandrel::platform
