#pragma once

#include "core/point.h"

namespace quandrel {

// What one step of a pointer hand-off asks of the caller.
class PointerHandoffResult {
public:
  enum class Kind {
    // The pointer is on the target display at `point()` (target coordinates).
    remote,
    // The pointer has just come back: place it at `point()` on the source display.
    returned,
    // Nothing to do; the pointer stays where it is.
    local,
  };

  static PointerHandoffResult remote(Point at) { return PointerHandoffResult(Kind::remote, at); }
  static PointerHandoffResult returned(Point at) { return PointerHandoffResult(Kind::returned, at); }
  static PointerHandoffResult local() { return PointerHandoffResult(Kind::local, {}); }

  Kind kind() const { return kind_; }
  // The point of `remote` and `returned`; (0, 0) for `local`.
  Point point() const { return point_; }

  // Same kind and, for `remote` and `returned`, equal coordinates.
  friend bool operator==(const PointerHandoffResult& a, const PointerHandoffResult& b) {
    return a.kind_ == b.kind_ && (a.kind_ == Kind::local || a.point_ == b.point_);
  }

private:
  PointerHandoffResult(Kind kind, Point point) : kind_(kind), point_(point) {}

  Kind kind_;
  Point point_;
};

}  // namespace quandrel
