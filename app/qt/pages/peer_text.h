#pragma once

#include <QLabel>
#include <QString>
#include <cstddef>
#include <string>

namespace quandrel {

// Text that comes from a peer or the network (a discovered computer's name,
// a paired computer's name), for one line: plain text only, its control and
// format characters (line breaks, bidirectional overrides, zero-width
// characters) each shown as U+FFFD, and cut after `maximumCharacters`
// user-perceived characters with "…". Never looked up, never a format.
inline constexpr std::size_t kPeerLineCharacters = 128;
QString peerLineText(const std::string& text, std::size_t maximumCharacters = kPeerLineCharacters);

// A one-line label for peer text: plain text, elided at its right end to the
// width it is given, the whole text as its tooltip and accessible name.
// Owned by the layout it is put in.
class PeerTextLabel : public QLabel {
  Q_OBJECT

public:
  explicit PeerTextLabel(QWidget* parent = nullptr);
  // Shows `text` (as peerLineText makes it).
  void setPeerText(const std::string& text);
  // The whole text shown, before eliding.
  const QString& fullText() const { return full_; }

  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void elide();

  QString full_;
};

}  // namespace quandrel
