#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// What a recorded diagnostic event reports. The declaration order is the
// numbering in memory; the JSON form is the case name. The closed list: a name
// that is not here does not decode.
enum class DiagnosticCode {
  transportReady,
  transportClosed,
  connectFailed,
  connectTimedOut,
  connectionWaiting,
  receiveEnded,
  receiveMalformed,
  duplicateConnection,
  certificateRejected,
  certificateInvalid,
  handoffEntered,
  handoffShow,
  handoffHidden,
  viewRequested,
  viewRequestReceived,
  viewAccepted,
  viewDenied,
  viewEnded,
  viewFirstFrame,
  clipboardObserved,
  clipboardSnapshot,
  clipboardImageSnapshot,
  clipboardUnavailable,
  clipboardUnsupported,
  clipboardOffered,
  clipboardAccepted,
  clipboardSending,
  clipboardCommitted,
  clipboardPublished,
  clipboardReady,
  clipboardCancelled,
  clipboardRejected,
  clipboardExpired,
  filePasteRequested,
  filePasteReceived,
  fileConflict,
  fileConflictResolved,
  fileDecisionSent,
  fileDecisionReceived,
  fileFirstChunk,
  filePasteComplete,
  filePasteFailed,
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::DiagnosticCode> {
  using C = quandrel::DiagnosticCode;
  static constexpr std::array<std::pair<C, std::string_view>, 42> table{{
      {C::transportReady, "transportReady"},
      {C::transportClosed, "transportClosed"},
      {C::connectFailed, "connectFailed"},
      {C::connectTimedOut, "connectTimedOut"},
      {C::connectionWaiting, "connectionWaiting"},
      {C::receiveEnded, "receiveEnded"},
      {C::receiveMalformed, "receiveMalformed"},
      {C::duplicateConnection, "duplicateConnection"},
      {C::certificateRejected, "certificateRejected"},
      {C::certificateInvalid, "certificateInvalid"},
      {C::handoffEntered, "handoffEntered"},
      {C::handoffShow, "handoffShow"},
      {C::handoffHidden, "handoffHidden"},
      {C::viewRequested, "viewRequested"},
      {C::viewRequestReceived, "viewRequestReceived"},
      {C::viewAccepted, "viewAccepted"},
      {C::viewDenied, "viewDenied"},
      {C::viewEnded, "viewEnded"},
      {C::viewFirstFrame, "viewFirstFrame"},
      {C::clipboardObserved, "clipboardObserved"},
      {C::clipboardSnapshot, "clipboardSnapshot"},
      {C::clipboardImageSnapshot, "clipboardImageSnapshot"},
      {C::clipboardUnavailable, "clipboardUnavailable"},
      {C::clipboardUnsupported, "clipboardUnsupported"},
      {C::clipboardOffered, "clipboardOffered"},
      {C::clipboardAccepted, "clipboardAccepted"},
      {C::clipboardSending, "clipboardSending"},
      {C::clipboardCommitted, "clipboardCommitted"},
      {C::clipboardPublished, "clipboardPublished"},
      {C::clipboardReady, "clipboardReady"},
      {C::clipboardCancelled, "clipboardCancelled"},
      {C::clipboardRejected, "clipboardRejected"},
      {C::clipboardExpired, "clipboardExpired"},
      {C::filePasteRequested, "filePasteRequested"},
      {C::filePasteReceived, "filePasteReceived"},
      {C::fileConflict, "fileConflict"},
      {C::fileConflictResolved, "fileConflictResolved"},
      {C::fileDecisionSent, "fileDecisionSent"},
      {C::fileDecisionReceived, "fileDecisionReceived"},
      {C::fileFirstChunk, "fileFirstChunk"},
      {C::filePasteComplete, "filePasteComplete"},
      {C::filePasteFailed, "filePasteFailed"},
  }};
};
