#pragma once

namespace quandrel {

// The viewer's request-and-grant handshake for input focus: idle, requested
// or granted. A grant is taken only when it answers a request (or confirms a
// grant already held) and the viewer is still eligible.
class ViewerInputFocus {
public:
  ViewerInputFocus() = default;

  bool granted() const { return granted_; }
  bool requested() const { return requested_; }

  // True when the caller should send a request now: eligible, nothing
  // outstanding and focus not yet granted. Marks the request outstanding.
  bool request(bool eligible) {
    if (!eligible || requested_ || granted_) return false;
    requested_ = true;
    return true;
  }

  // Takes the reply `grant`; clears the outstanding request in every case and
  // gives whether focus is now granted.
  bool receive(bool grant, bool eligible) {
    granted_ = grant && eligible && (granted_ || requested_);
    requested_ = false;
    return granted_;
  }

  // Back to idle.
  void invalidate() { granted_ = requested_ = false; }

  friend bool operator==(const ViewerInputFocus&, const ViewerInputFocus&) = default;

private:
  bool granted_ = false;
  bool requested_ = false;
};

}  // namespace quandrel
