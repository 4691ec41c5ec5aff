// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// COM basics as the imaging layer and the engine use them: result codes,
// GUIDs, IUnknown, the counted-reference holder, VARIANT and PROPBAG2.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

using HRESULT = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using DWORD = uint32_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using ULONGLONG = uint64_t;
using LONGLONG = int64_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using CLIPFORMAT = uint16_t;

// Macros, as C libraries (libjpeg among them) define the same names.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);

// Win32 error codes wrapped as HRESULTs (FACILITY_WIN32), used for file system failures.
constexpr HRESULT HresultFromWin32(uint32_t code) {
  return code == 0 ? S_OK : MakeHresult((code & 0xFFFFu) | 0x80070000u);
}
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_TIMEOUT = 1460;

// The imaging component's own codes (FACILITY_WINCODEC_ERR), published values.
constexpr HRESULT WINCODEC_ERR_WRONGSTATE = MakeHresult(0x88982F04);
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = MakeHresult(0x88982F05);
constexpr HRESULT WINCODEC_ERR_UNKNOWNIMAGEFORMAT = MakeHresult(0x88982F07);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDVERSION = MakeHresult(0x88982F0B);
constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = MakeHresult(0x88982F0C);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTFOUND = MakeHresult(0x88982F40);
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTSUPPORTED = MakeHresult(0x88982F41);
constexpr HRESULT WINCODEC_ERR_CODECPRESENT = MakeHresult(0x88982F43);
constexpr HRESULT WINCODEC_ERR_CODECNOTHUMBNAIL = MakeHresult(0x88982F44);
constexpr HRESULT WINCODEC_ERR_PALETTEUNAVAILABLE = MakeHresult(0x88982F45);
constexpr HRESULT WINCODEC_ERR_CODECTOOMANYSCANLINES = MakeHresult(0x88982F46);
constexpr HRESULT WINCODEC_ERR_INTERNALERROR = MakeHresult(0x88982F48);
constexpr HRESULT WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS = MakeHresult(0x88982F49);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = MakeHresult(0x88982F50);
constexpr HRESULT WINCODEC_ERR_IMAGESIZEOUTOFRANGE = MakeHresult(0x88982F51);
constexpr HRESULT WINCODEC_ERR_TOOMUCHMETADATA = MakeHresult(0x88982F52);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = MakeHresult(0x88982F60);
constexpr HRESULT WINCODEC_ERR_BADHEADER = MakeHresult(0x88982F61);
constexpr HRESULT WINCODEC_ERR_FRAMEMISSING = MakeHresult(0x88982F62);
constexpr HRESULT WINCODEC_ERR_BADMETADATAHEADER = MakeHresult(0x88982F63);
constexpr HRESULT WINCODEC_ERR_BADSTREAMDATA = MakeHresult(0x88982F70);
constexpr HRESULT WINCODEC_ERR_STREAMWRITE = MakeHresult(0x88982F71);
constexpr HRESULT WINCODEC_ERR_STREAMREAD = MakeHresult(0x88982F72);
constexpr HRESULT WINCODEC_ERR_STREAMNOTAVAILABLE = MakeHresult(0x88982F73);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = MakeHresult(0x88982F80);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = MakeHresult(0x88982F81);
constexpr HRESULT WINCODEC_ERR_COMPONENTINITIALIZEFAILURE = MakeHresult(0x88982F8B);
constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = MakeHresult(0x88982F8C);
constexpr HRESULT WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE = MakeHresult(0x88982F8E);
constexpr HRESULT WINCODEC_ERR_UNEXPECTEDSIZE = MakeHresult(0x88982F8F);
constexpr HRESULT WINCODEC_ERR_WIN32ERROR = MakeHresult(0x88982F94);

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
  friend bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
  friend bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

// IUnknown: every imaging object is counted.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

// Every interface declares its identifier as `static constexpr IID kIid`;
// IUnknown, whose identifier is the global IID_IUnknown, is the exception.
template <class T>
constexpr const IID& IidOf() {
  return T::kIid;
}
template <>
constexpr const IID& IidOf<IUnknown>() {
  return IID_IUnknown;
}

// The counted-reference holder. It takes a raw pointer only by name: Adopt
// takes over the count the creating call handed out, Share adds one of its
// own. Copying adds one; reset and destruction release. put() empties the
// holder for use as an out-parameter; detach() hands its count back.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adopts: the caller's count becomes the holder's.
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Adds a count of its own.
  static ComPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : p_(o.get()) {
    if (p_) p_->AddRef();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& o) noexcept : p_(o.detach()) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& o) {
    ComPtr(o).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  void reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Releases the current object and hands out the slot for a creating call.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
  void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // QueryInterface into another holder; a failed query leaves it empty.
  template <class U>
  HRESULT As(ComPtr<U>& out) const {
    if (!p_) {
      out.reset();
      return E_POINTER;
    }
    return p_->QueryInterface(IidOf<U>(), out.put_void());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// VARIANT, with the value types the encoder option sets use.
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BOOL = 11,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int8_t cVal;
    uint8_t bVal;
    int16_t iVal;
    uint16_t uiVal;
    int32_t lVal;
    uint32_t ulVal;
    int32_t intVal;
    uint32_t uintVal;
    int64_t llVal;
    uint64_t ullVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
  };
};
using PROPVARIANT = VARIANT;

inline void VariantInit(VARIANT* v) { std::memset(v, 0, sizeof(*v)); }
// None of the value types above owns a resource.
inline HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  VariantInit(v);
  return S_OK;
}

constexpr DWORD PROPBAG2_TYPE_UNDEFINED = 0;
constexpr DWORD PROPBAG2_TYPE_DATA = 1;

struct PROPBAG2 {
  DWORD dwType;
  VARTYPE vt;
  CLIPFORMAT cfType;
  DWORD dwHint;
  const wchar_t* pstrName;  // not owned
  CLSID clsid;
};

struct IPropertyBag2 : IUnknown {
  static constexpr IID kIid{0x22f55882, 0x280b, 0x11d0, {0xa8, 0xa9, 0x00, 0xa0, 0xc9, 0x0c, 0x20, 0x04}};
  // Reads the named values; errors, when given, receives one code per value.
  virtual HRESULT Read(ULONG count, PROPBAG2* bag, VARIANT* values, HRESULT* errors) = 0;
  virtual HRESULT Write(ULONG count, PROPBAG2* bag, VARIANT* values) = 0;
  virtual HRESULT CountProperties(ULONG* count) = 0;
  // Fills up to count descriptions from index first; names stay owned by the bag.
  virtual HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* bag, ULONG* fetched) = 0;

 protected:
  ~IPropertyBag2() = default;
};

// The COM run time: enough for the application to start as it does elsewhere.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
