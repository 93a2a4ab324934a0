// PNG and JPEG through the Windows Imaging Component: the picture is encoded
// into memory, then written to the caller's stream, so that the file itself
// is made and replaced as every other picture file is.
#include "platform/image_codecs.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cwchar>

namespace velo::platform {

namespace {

// A COM interface pointer released when it goes.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

// COM on this thread for the length of one encoding. A thread that already
// has its apartment keeps it (RPC_E_CHANGED_MODE: a single-threaded one),
// and only what this object began is ended.
class ComUse {
 public:
  ComUse() : hr_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComUse() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  ComUse(const ComUse&) = delete;
  ComUse& operator=(const ComUse&) = delete;
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

bool Encode(std::FILE* file, const PictureRows& picture, const GUID& container, float quality) {
  const ComUse com;
  if (!com.usable()) return false;
  Com<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put())))) {
    return false;
  }
  Com<IStream> memory;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, memory.put())) ||
      FAILED(factory->CreateEncoder(container, nullptr, encoder.put())) ||
      FAILED(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.put(), options.put()))) {
    return false;
  }
  if (quality > 0 && options.get() != nullptr) {
    // An encoder without the option keeps its own quality.
    wchar_t name[] = L"ImageQuality";
    PROPBAG2 option{};
    option.pstrName = name;
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = quality;
    options->Write(1, &option, &value);
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(frame->Initialize(options.get())) ||
      FAILED(frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height))) ||
      FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat24bppBGR) {
    return false;
  }
  const UINT rowBytes = static_cast<UINT>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    if (FAILED(frame->WritePixels(1, rowBytes, rowBytes, const_cast<BYTE*>(picture.row(y))))) return false;
  }
  if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return false;

  HGLOBAL global = nullptr;
  STATSTG info{};
  if (FAILED(::GetHGlobalFromStream(memory.get(), &global)) || FAILED(memory->Stat(&info, STATFLAG_NONAME))) {
    return false;
  }
  const size_t size = static_cast<size_t>(info.cbSize.QuadPart);
  const void* bytes = ::GlobalLock(global);
  if (bytes == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  ::GlobalUnlock(global);
  return written;
}

}  // namespace

bool WritePng(std::FILE* file, const PictureRows& picture) {
  return Encode(file, picture, GUID_ContainerFormatPng, 0);
}

bool WriteJpeg(std::FILE* file, const PictureRows& picture) {
  return Encode(file, picture, GUID_ContainerFormatJpeg, 0.9f);
}

}  // namespace velo::platform
