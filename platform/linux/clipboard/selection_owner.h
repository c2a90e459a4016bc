#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/xcb/xcb_link.h"
#include "runtime/bytes.h"

namespace quandrel::platform {

// What we offer while we own the selection: each target with the property
// type it is answered in and its bytes. Immutable once offered.
struct OfferedTarget {
  std::string name;
  xcb_atom_t target = XCB_ATOM_NONE;
  xcb_atom_t type = XCB_ATOM_NONE;
  Bytes data;
};
using Offer = std::vector<OfferedTarget>;

// The atoms of the selection protocol on one link.
struct SelectionAtoms {
  xcb_atom_t clipboard = XCB_ATOM_NONE;
  xcb_atom_t targets = XCB_ATOM_NONE;
  xcb_atom_t timestamp = XCB_ATOM_NONE;
  xcb_atom_t incr = XCB_ATOM_NONE;
};

// The owning side of selection transfers: answers other clients' requests
// for the selection from the offer, whole when small and in INCR chunks
// when large.
//
// Threads: `offer` from any thread; the rest on the pump thread. An
// INCR transfer whose requestor stops asking for chunks is dropped after
// `patience` when the next request arrives.
class SelectionOwner {
public:
  // Payloads above this go by INCR (or above what one request may carry),
  // in chunks of this (or what one request may carry): a large picture in a
  // few round trips with the requestor rather than one per 64 KiB.
  static constexpr std::size_t kIncrAbove = 256 * 1024;
  static constexpr std::size_t kChunkBytes = 1024 * 1024;

  SelectionOwner(SelectionAtoms atoms, std::chrono::milliseconds patience) : atoms_(atoms), patience_(patience) {}

  // What requests are answered from from now on; null refuses them.
  void offer(std::shared_ptr<const Offer> offer);
  std::shared_ptr<const Offer> offered() const;
  // The server time at which we took the selection (the TIMESTAMP answer).
  void setOwnedSince(xcb_timestamp_t time) { ownedSince_ = time; }

  // Answers a request of another client.
  void request(XcbLink& link, const xcb_selection_request_event_t& request);
  // A property of another client's window was deleted: the next chunk of
  // an INCR transfer to it, if it was one. True when it was.
  bool propertyDeleted(XcbLink& link, const xcb_property_notify_event_t& notify);
  // Drops every transfer under way (the link is gone).
  void reset() { outgoing_.clear(); }

private:
  struct Outgoing {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::shared_ptr<const Offer> offer;  // keeps `data` alive
    const Bytes* data;
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point lastAsked;
  };

  bool answer(XcbLink& link, const xcb_selection_request_event_t& request, xcb_atom_t property);
  void send(XcbLink& link, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
            const std::shared_ptr<const Offer>& offer, const Bytes& data);
  void dropStale();

  const SelectionAtoms atoms_;
  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Offer> offer_;
  xcb_timestamp_t ownedSince_ = XCB_CURRENT_TIME;
  std::vector<Outgoing> outgoing_;
};

}  // namespace quandrel::platform
