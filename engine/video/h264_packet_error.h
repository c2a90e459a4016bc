#pragma once

#include <cstdint>
#include <exception>

namespace quandrel {

// The error of the "QDH1" and "QDE1" video packets and of turning one into a
// decodable frame. `status` carries the platform's code for the first three
// kinds (0 when the platform gave none); it is 0 for the others.
class H264PacketError : public std::exception {
public:
  enum class Kind {
    formatDescription,     // the parameter sets could not start a decoder
    blockBuffer,           // the sample could not be handed to the decoder
    sampleBuffer,          // the frame could not be decoded into a picture
    malformed,             // a packet breaks its layout or rules
    missingParameterSets,  // no key frame since the decoder started or was reset
  };

  explicit H264PacketError(Kind kind, std::int32_t status = 0) noexcept : kind_(kind), status_(status) {}

  Kind kind() const noexcept { return kind_; }
  std::int32_t status() const noexcept { return status_; }
  const char* what() const noexcept override { return "quandrel::H264PacketError"; }

  friend bool operator==(const H264PacketError& a, const H264PacketError& b) noexcept {
    return a.kind_ == b.kind_ && a.status_ == b.status_;
  }

private:
  Kind kind_;
  std::int32_t status_;
};

}  // namespace quandrel
