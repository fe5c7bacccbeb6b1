// The system's COM components as automation objects: an IDispatch wrapped in
// an Object whose calls go through GetIDsOfNames and Invoke, with our variant
// converted to and from VARIANT. Texts cross as BSTRs converted from and to
// GBK by the platform's conversion for code page 936, the one the system's A
// functions make on a Chinese Windows.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/system_objects.h"
#include "platform/ansi_conversion.h"

namespace qvod::automation {
namespace {

// Returns the UTF-16 form of a name for the system, NUL-terminated; false when
// the name is empty or holds a NUL, which the system would read as its end.
bool WideName(std::string_view name, std::u16string& out) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    return false;
  }
  out = platform::AnsiToWide(name);
  return !out.empty();
}

BSTR MakeBstr(std::string_view gbk) {
  const std::u16string wide = platform::AnsiToWide(gbk);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                           static_cast<UINT>(wide.size()));
}

std::string FromBstr(BSTR text) {
  if (text == nullptr) {
    return {};
  }
  return platform::WideToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

// Owns one VARIANT and clears it on the way out, whatever path is taken.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&v_); }
  ~OwnedVariant() { VariantClear(&v_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT* get() { return &v_; }

 private:
  VARIANT v_;
};

class DispatchObject final : public Object {
 public:
  // Takes over one reference to dispatch.
  explicit DispatchObject(IDispatch* dispatch) : dispatch_(dispatch) {}
  ~DispatchObject() override { dispatch_->Release(); }
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  IDispatch* dispatch() const { return dispatch_; }

  bool Invoke(std::string_view member, CallKind kind, std::span<const Variant> args,
              Variant& result) override;

 private:
  IDispatch* dispatch_;
};

// Writes value into out (initialised, empty). Returns false when it has no
// VARIANT form: an object of our own registry, which the system cannot call,
// or a byte array the system cannot allocate.
bool ToVariant(const Variant& value, VARIANT& out) {
  const Variant::Value& v = value.value();
  if (std::holds_alternative<std::monostate>(v)) {
    out.vt = VT_EMPTY;
  } else if (const auto* b = std::get_if<bool>(&v)) {
    out.vt = VT_BOOL;
    out.boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (const auto* i = std::get_if<std::int32_t>(&v)) {
    out.vt = VT_I4;
    out.lVal = *i;
  } else if (const auto* d = std::get_if<double>(&v)) {
    out.vt = VT_R8;
    out.dblVal = *d;
  } else if (const std::string* text = value.Text()) {
    out.bstrVal = MakeBstr(*text);
    if (out.bstrVal == nullptr) {
      return false;
    }
    out.vt = VT_BSTR;
  } else if (const auto* object = std::get_if<ObjectRef>(&v)) {
    out.vt = VT_DISPATCH;
    out.pdispVal = nullptr;  // a null object is the script languages' Nothing
    if (*object != nullptr) {
      const auto* com = dynamic_cast<const DispatchObject*>(object->get());
      if (com == nullptr) {
        out.vt = VT_EMPTY;
        return false;
      }
      out.pdispVal = com->dispatch();
      out.pdispVal->AddRef();
    }
  } else if (const auto* bytes = std::get_if<Bytes>(&v)) {
    if (bytes->data.size() > ULONG_MAX) {
      return false;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes->data.size()));
    if (array == nullptr) {
      return false;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
      SafeArrayDestroy(array);
      return false;
    }
    std::memcpy(data, bytes->data.data(), bytes->data.size());
    SafeArrayUnaccessData(array);
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = array;
  }
  return true;
}

// Returns the bytes of a one-dimensional array of bytes.
bool FromByteArray(SAFEARRAY* array, Variant& out) {
  if (array == nullptr) {
    out = Bytes{};
    return true;
  }
  LONG low = 0;
  LONG high = -1;
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &low)) ||
      FAILED(SafeArrayGetUBound(array, 1, &high))) {
    return false;
  }
  Bytes bytes;
  if (high >= low) {
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
      return false;
    }
    bytes.data.assign(static_cast<const char*>(data),
                      static_cast<std::size_t>(high) - static_cast<std::size_t>(low) + 1);
    SafeArrayUnaccessData(array);
  }
  out = std::move(bytes);
  return true;
}

// Converts v into one of the forms of Variant::Value: VARIANT's own kinds
// where Variant has them, other whole numbers to int32 (double when they do not
// fit), other numbers to double, and anything else the system can write as
// text (a date, say) to that text. References are read through.
bool FromVariant(VARIANT& v, Variant& out) {
  if ((v.vt & VT_BYREF) != 0) {
    OwnedVariant direct;
    return SUCCEEDED(VariantCopyInd(direct.get(), &v)) && FromVariant(*direct.get(), out);
  }
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      out = Variant();
      return true;
    case VT_BOOL:
      out = v.boolVal != VARIANT_FALSE;
      return true;
    case VT_I4:
      out = static_cast<std::int32_t>(v.lVal);
      return true;
    case VT_R8:
      out = v.dblVal;
      return true;
    case VT_BSTR:
      out = FromBstr(v.bstrVal);
      return true;
    case VT_DISPATCH:
      if (v.pdispVal == nullptr) {
        out = Variant();
      } else {
        v.pdispVal->AddRef();
        out = ObjectRef(std::make_shared<DispatchObject>(v.pdispVal));
      }
      return true;
    case VT_UNKNOWN: {
      IDispatch* dispatch = nullptr;
      if (v.punkVal == nullptr ||
          FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        return false;
      }
      out = ObjectRef(std::make_shared<DispatchObject>(dispatch));
      return true;
    }
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I1:
      return FromByteArray(v.parray, out);
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8: {
      OwnedVariant n;
      if (SUCCEEDED(VariantChangeType(n.get(), &v, 0, VT_I4))) {
        out = static_cast<std::int32_t>(n.get()->lVal);
        return true;
      }
      break;  // too large for int32: as a double below
    }
    case VT_ERROR:
      return false;
    default:
      break;
  }
  OwnedVariant converted;
  if ((v.vt & VT_ARRAY) == 0 && v.vt != VT_DATE &&
      SUCCEEDED(VariantChangeType(converted.get(), &v, 0, VT_R8))) {
    out = converted.get()->dblVal;
    return true;
  }
  if (SUCCEEDED(VariantChangeType(converted.get(), &v, 0, VT_BSTR))) {
    out = FromBstr(converted.get()->bstrVal);
    return true;
  }
  return false;
}

// The texts of an exception that a failed call may hand back are ours to free.
void FreeException(EXCEPINFO& info) {
  if (info.pfnDeferredFillIn != nullptr) {
    info.pfnDeferredFillIn(&info);
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
}

bool DispatchObject::Invoke(std::string_view member, CallKind kind, std::span<const Variant> args,
                            Variant& result) {
  std::u16string name;
  if (!WideName(member, name)) {
    return false;
  }
  auto* names = reinterpret_cast<LPOLESTR>(name.data());
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(dispatch_->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id))) {
    return false;
  }
  if (kind == CallKind::kPut && args.empty()) {
    return false;
  }
  // The system takes the arguments last first. For a write the value is the
  // last argument, so it is the first VARIANT, named as the value to write.
  std::vector<VARIANT> list(args.size());
  for (VARIANT& v : list) {
    VariantInit(&v);
  }
  bool converted = true;
  for (std::size_t i = 0; i < args.size() && converted; ++i) {
    converted = ToVariant(args[i], list[args.size() - 1 - i]);
  }
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = list.empty() ? nullptr : list.data();
  params.cArgs = static_cast<UINT>(list.size());
  if (kind == CallKind::kPut) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  OwnedVariant value;
  HRESULT hr = E_FAIL;
  if (converted) {
    const WORD flags =
        kind == CallKind::kPut ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    EXCEPINFO exception{};
    UINT bad_arg = 0;
    hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                           kind == CallKind::kPut ? nullptr : value.get(), &exception, &bad_arg);
    if (hr == DISP_E_EXCEPTION) {
      FreeException(exception);
    }
    // An object is written by reference where the member takes it only so.
    if (FAILED(hr) && kind == CallKind::kPut && list[0].vt == VT_DISPATCH) {
      exception = EXCEPINFO{};
      hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &params,
                             nullptr, &exception, &bad_arg);
      if (hr == DISP_E_EXCEPTION) {
        FreeException(exception);
      }
    }
  }
  for (VARIANT& v : list) {
    VariantClear(&v);
  }
  if (FAILED(hr)) {
    return false;
  }
  if (kind == CallKind::kPut) {
    return true;
  }
  Variant out;
  if (!FromVariant(*value.get(), out)) {
    return false;
  }
  result = std::move(out);
  return true;
}

// Whether the calling thread's CoInitialize succeeded, and so must be undone.
thread_local bool t_com_started = false;

}  // namespace

ObjectRef CreateSystemObject(std::string_view prog_id) {
  std::u16string name;
  if (!WideName(prog_id, name)) {
    return nullptr;
  }
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(name.c_str()), &clsid))) {
    return nullptr;
  }
  IDispatch* dispatch = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      dispatch == nullptr) {
    return nullptr;
  }
  return std::make_shared<DispatchObject>(dispatch);
}

namespace detail {

void BeginThreadComponents() { t_com_started = SUCCEEDED(CoInitialize(nullptr)); }

void EndThreadComponents() {
  if (t_com_started) {
    t_com_started = false;
    CoUninitialize();
  }
}

}  // namespace detail
}  // namespace qvod::automation
