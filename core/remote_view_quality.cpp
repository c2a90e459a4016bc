#include "core/remote_view_quality.h"

namespace quandrel {
namespace {

struct QualityTexts {
  std::string_view label;
  std::string_view detail;
};

QualityTexts textsOf(RemoteViewQuality quality) {
  switch (quality) {
    case RemoteViewQuality::dataSaver:
      return {"Data Saver", "For slower Wi-Fi"};
    case RemoteViewQuality::balanced:
      return {"Balanced", "Sharp and responsive"};
    case RemoteViewQuality::best:
      return {"Best Quality", "Maximum detail on fast networks"};
  }
  return {};
}

}  // namespace

std::string_view label(RemoteViewQuality quality) { return textsOf(quality).label; }
std::string_view detail(RemoteViewQuality quality) { return textsOf(quality).detail; }

}  // namespace quandrel
