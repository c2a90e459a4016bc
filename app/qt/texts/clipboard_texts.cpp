#include "app/qt/texts/clipboard_texts.h"

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

TextKey english(ClipboardFeatureStatus kind) {
  switch (kind) {
    case ClipboardFeatureStatus::stopped:
      return "Clipboard sharing is stopped";
    case ClipboardFeatureStatus::ready:
      return "Clipboard is ready between paired computers";
    case ClipboardFeatureStatus::nothingShared:
      return "Clipboard sharing with the connected computers is off";
    case ClipboardFeatureStatus::reconnecting:
      return "Waiting for the clipboard channel to reconnect";
    case ClipboardFeatureStatus::pasteFailed:
      return "Clipboard paste failed. Control was released; try again.";
    case ClipboardFeatureStatus::sending:
      return "The next copied text, rich text or image will be shared";
    case ClipboardFeatureStatus::sendingOff:
      return "Clipboard sending to this computer is off";
    case ClipboardFeatureStatus::receiving:
      return "Ready to receive portable clipboard content";
    case ClipboardFeatureStatus::receivingOff:
      return "Clipboard receiving from this computer is off";
  }
  return {};
}

TextKey english(ClipboardStatus kind) {
  switch (kind) {
    case ClipboardStatus::sharingOff:
      return "Clipboard sharing to this computer is off";
    case ClipboardStatus::unsupported:
      return "Clipboard content is too large or unsupported";
    case ClipboardStatus::shared:
      return "Clipboard shared with the other computer";
    case ClipboardStatus::received:
      return "Clipboard received from the other computer";
  }
  return {};
}

QString text(const ClipboardStatusLine& status) {
  return std::visit([](auto kind) { return catalogueText(english(kind)); }, status);
}

}  // namespace quandrel
