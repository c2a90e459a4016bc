#include "platform/linux/ffmpeg/swscale_conversion.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace quandrel::platform {

namespace {

int spaceOf(std::optional<VideoColorMatrix> matrix) {
  if (matrix == VideoColorMatrix::bt709) return SWS_CS_ITU709;
  if (matrix == VideoColorMatrix::bt2020) return SWS_CS_BT2020;
  return SWS_CS_ITU601;
}

}  // namespace

void SwscaleConversion::Free::operator()(SwsContext* context) const { sws_freeContext(context); }

SwscaleConversion::SwscaleConversion() = default;
SwscaleConversion::~SwscaleConversion() = default;

std::optional<VideoPicture> SwscaleConversion::toNv12(const VideoPicture& bgra, VideoColorMatrix matrix) {
  if (bgra.format != VideoPicture::Format::bgra || !bgra.isValid()) return std::nullopt;
  scaler_.reset(sws_getCachedContext(scaler_.release(), bgra.width, bgra.height, AV_PIX_FMT_BGRA, bgra.width,
                                     bgra.height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr));
  if (!scaler_) return std::nullopt;
  const int* coefficients = sws_getCoefficients(spaceOf(matrix));
  sws_setColorspaceDetails(scaler_.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  VideoPicture out = VideoPicture::nv12(bgra.width, bgra.height, matrix, false);
  const std::uint8_t* source[] = {bgra.luma.data()};
  const int sourceStrides[] = {static_cast<int>(bgra.lumaStride)};
  std::uint8_t* planes[] = {out.luma.data(), out.chroma.data()};
  const int strides[] = {static_cast<int>(out.lumaStride), static_cast<int>(out.chromaStride)};
  sws_scale(scaler_.get(), source, sourceStrides, 0, bgra.height, planes, strides);
  return out;
}

std::optional<VideoPicture> SwscaleConversion::toBgra(const VideoPicture& nv12) {
  if (nv12.format != VideoPicture::Format::nv12 || !nv12.isValid()) return std::nullopt;
  scaler_.reset(sws_getCachedContext(scaler_.release(), nv12.width, nv12.height, AV_PIX_FMT_NV12, nv12.width,
                                     nv12.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
  if (!scaler_) return std::nullopt;
  const int* coefficients = sws_getCoefficients(spaceOf(nv12.matrix));
  sws_setColorspaceDetails(scaler_.get(), coefficients, nv12.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                           1 << 16);
  VideoPicture out = VideoPicture::bgra(nv12.width, nv12.height);
  const std::uint8_t* source[] = {nv12.luma.data(), nv12.chroma.data()};
  const int sourceStrides[] = {static_cast<int>(nv12.lumaStride), static_cast<int>(nv12.chromaStride)};
  std::uint8_t* planes[] = {out.luma.data()};
  const int strides[] = {static_cast<int>(out.lumaStride)};
  sws_scale(scaler_.get(), source, sourceStrides, 0, nv12.height, planes, strides);
  return out;
}

}  // namespace quandrel::platform
