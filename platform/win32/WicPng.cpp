#include "platform/win32/WicPng.h"

#include <windows.h>
// After windows.h; the WIC class and format GUIDs are defined here rather than
// taken from windowscodecs' import library, which the program does not link.
#include <initguid.h>
// After initguid.h, so that its GUIDs are defined.
#include <wincodec.h>

#include <limits>

#include "platform/win32/Com.h"

namespace korv::win32 {

namespace {

// GDI's own limit for a bitmap's side.
constexpr UINT kLargestSide = 32767;

}  // namespace

std::optional<WicPicture> DecodePngWithWic(const void* data, size_t size) {
    if (data == nullptr || size == 0 || size > std::numeric_limits<DWORD>::max()) {
        return std::nullopt;
    }
    ComApartment com;
    ComRef<IWICImagingFactory> factory;
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, factory.OutVoid()))) {
        return std::nullopt;
    }
    ComRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                            static_cast<DWORD>(size)))) {
        return std::nullopt;
    }
    // The PNG decoder only: skin pictures are PNG files, and no other format
    // the system knows is to be read from them.
    ComRef<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.Out())) ||
        FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand))) {
        return std::nullopt;
    }
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICFormatConverter> converter;
    if (FAILED(decoder->GetFrame(0, frame.Out())) ||
        FAILED(factory->CreateFormatConverter(converter.Out())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return std::nullopt;
    }
    UINT width = 0;
    UINT height = 0;
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 ||
        width > kLargestSide || height > kLargestSide) {
        return std::nullopt;
    }
    WicPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(size_t{width} * height);
    // Blue, green, red, alpha bytes: a little-endian 0xAARRGGBB each.
    const UINT stride = width * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * height,
                                     reinterpret_cast<BYTE*>(picture.pixels.data())))) {
        return std::nullopt;
    }
    return picture;
}

}  // namespace korv::win32
