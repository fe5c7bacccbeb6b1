/*
 * Rewrites the current user's Internet-settings registry values and root certificate store, so
 * that a test can point Windows' proxy and trust at the local server, and restores both
 * afterwards. SystemProxySettings reads the five values in kValues into saved_ under a "key\name"
 * text, then writes new ones. Its destructor writes the saved ones back and deletes those that
 * were absent. Each saved value carries its registry type in its first four bytes, so WriteValue
 * can restore it exactly. TrustedTestAuthority decodes the PEM to DER and adds it to the root
 * store, then finds and deletes that same certificate at the end; each change is committed when
 * its RootStore closes.
 */
#include <windows.h>
// wincrypt.h builds on windows.h.
#include <wincrypt.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wide_string_win32.h"
#include "support/system_settings.h"
#include "support/test_support_platform.h"

namespace qvod::testing {
namespace {

using detail::Die;

constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The values that SystemProxySettings sets: (key, value name).
const std::pair<const wchar_t*, const wchar_t*> kValues[] = {
    {kInternetSettings, L"ProxyEnable"},          {kInternetSettings, L"ProxyServer"},
    {kInternetSettings, L"ProxyOverride"},        {kInternetSettings, L"AutoConfigURL"},
    {kConnections, L"DefaultConnectionSettings"},
};

// Builds the map key for a saved value from the key path, a backslash and the value name, so that
// equal names under different keys stay apart.
std::string SavedName(const wchar_t* key, const wchar_t* name) {
  return platform::WideToUtf8(std::wstring(key) + L"\\" + name);
}

HKEY OpenKey(const wchar_t* key) {
  HKEY handle = nullptr;
  // RegCreateKeyExW creates the key when it is absent, so reading under a missing key yields
  // nothing instead of ending the test.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    Die("cannot open HKCU\\" + platform::WideToUtf8(key));
  }
  return handle;
}

// Returns a value as its type (4 bytes) and its data; nothing when absent.
std::optional<std::string> ReadValue(const wchar_t* key, const wchar_t* name) {
  const HKEY handle = OpenKey(key);
  DWORD type = 0;
  DWORD size = 0;
  std::optional<std::string> value;
  // This first query passes no buffer and only learns the size. An absent value leaves the result
  // empty, which WriteValue later turns into a deletion.
  if (RegQueryValueExW(handle, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
    // The four type bytes come first, so a REG_DWORD value becomes 8 bytes: 4 of type, then 4 of
    // data.
    value = std::string(reinterpret_cast<const char*>(&type), sizeof type) + data;
  }
  RegCloseKey(handle);
  return value;
}

// Writes a value saved by ReadValue, or deletes it for nothing.
void WriteValue(const wchar_t* key, const wchar_t* name, const std::optional<std::string>& value) {
  const HKEY handle = OpenKey(key);
  LONG result = ERROR_SUCCESS;
  if (value) {
    DWORD type = 0;
    // memcpy reads the type prefix without an unaligned cast; the bytes after it are the data.
    std::memcpy(&type, value->data(), sizeof type);
    result = RegSetValueExW(handle, name, 0, type,
                            reinterpret_cast<const BYTE*>(value->data() + sizeof type),
                            static_cast<DWORD>(value->size() - sizeof type));
  } else {
    result = RegDeleteValueW(handle, name);
    // Deleting a value that is already absent counts as success, so restoring a value that never
    // existed does not end the test.
    if (result == ERROR_FILE_NOT_FOUND) {
      result = ERROR_SUCCESS;
    }
  }
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS) {
    Die("cannot write HKCU\\" + SavedName(key, name));
  }
}

// Builds the same type-prefixed form that ReadValue returns, so new values go through WriteValue
// just as saved ones do.
std::string Typed(DWORD type, const std::string& data) {
  return std::string(reinterpret_cast<const char*>(&type), sizeof type) + data;
}

std::string Text(const std::string& utf8) {
  const std::wstring wide = platform::Utf8ToWide(utf8);
  // REG_SZ data is UTF-16 with its terminating null, hence (size + 1) units of two bytes: "a:1"
  // gives 8 bytes.
  return std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
}

void AppendDword(std::string& out, std::uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Windows' own form of a connection's settings, as WinINet writes it and
// WinHTTP reads it: a version (0x46), a change counter, flags, then the
// proxy, the bypass list and the script address, each as a length and its
// bytes, and the automatic detection's state (left empty).
std::string ConnectionSettings(const ProxySettings& settings) {
  constexpr std::uint32_t kDirect = 1;
  constexpr std::uint32_t kProxy = 2;
  constexpr std::uint32_t kScript = 4;
  // The direct flag is always set, and the proxy and script flags are added to it. With proxy
  // "h:1" and no script, flags = 1 | 2 = 3.
  std::uint32_t flags = kDirect;
  if (!settings.proxy.empty()) {
    flags |= kProxy;
  }
  if (!settings.script_url.empty()) {
    flags |= kScript;
  }
  std::string blob;
  AppendDword(blob, 0x46);
  AppendDword(blob, 1);
  AppendDword(blob, flags);
  // Each text is written as its byte length followed by its bytes, with no terminator: "h:1" gives
  // the length 3, then three bytes.
  for (const std::string* text : {&settings.proxy, &settings.bypass, &settings.script_url}) {
    AppendDword(blob, static_cast<std::uint32_t>(text->size()));
    blob += *text;
  }
  // Eight zero double words fill the fields that follow.
  for (int i = 0; i < 8; ++i) {
    AppendDword(blob, 0);
  }
  return blob;
}

}  // namespace

SystemProxySettings::SystemProxySettings(const ProxySettings& settings) {
  for (const auto& [key, name] : kValues) {
    // Every value is saved before any is written, so the destructor can also restore values that
    // this constructor deletes.
    saved_[SavedName(key, name)] = ReadValue(key, name);
  }
  // ProxyEnable is 1 only when a proxy is given. The three text values below are deleted, not
  // written empty, when their text is empty.
  const DWORD enable = settings.proxy.empty() ? 0 : 1;
  WriteValue(kInternetSettings, L"ProxyEnable",
             Typed(REG_DWORD, std::string(reinterpret_cast<const char*>(&enable), sizeof enable)));
  const std::pair<const wchar_t*, const std::string*> texts[] = {
      {L"ProxyServer", &settings.proxy},
      {L"ProxyOverride", &settings.bypass},
      {L"AutoConfigURL", &settings.script_url},
  };
  for (const auto& [name, text] : texts) {
    WriteValue(kInternetSettings, name,
               text->empty() ? std::nullopt : std::optional(Typed(REG_SZ, Text(*text))));
  }
  WriteValue(kConnections, L"DefaultConnectionSettings",
             Typed(REG_BINARY, ConnectionSettings(settings)));
}

SystemProxySettings::~SystemProxySettings() {
  for (const auto& [key, name] : kValues) {
    // saved_ holds an entry for every kValues pair, so operator[] always finds one and inserts
    // nothing.
    WriteValue(key, name, saved_[SavedName(key, name)]);
  }
}

namespace {

// The system's root store of the current user, opened for a change that
// reaches the registry when it is closed (Wine keeps a registry store's
// changes until then, and a chain engine made later reads the registry).
class RootStore {
 public:
  RootStore()
      : store_(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                             L"ROOT")) {
    if (store_ == nullptr) {
      Die("cannot open the current user's root store");
    }
  }
  ~RootStore() {
    CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store_, 0);
  }
  RootStore(const RootStore&) = delete;
  RootStore& operator=(const RootStore&) = delete;
  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_;
};

}  // namespace

TrustedTestAuthority::TrustedTestAuthority(const TlsEndpoints& tls) {
  // Decoded base64 is shorter than its text, so the PEM's length bounds the DER buffer; the call
  // then sets size to the DER length.
  DWORD size = static_cast<DWORD>(tls.authority_pem.size());
  der_.assign(size, '\0');
  if (!CryptStringToBinaryA(tls.authority_pem.c_str(), 0, CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(der_.data()), &size, nullptr, nullptr)) {
    Die("cannot read the test authority's PEM");
  }
  der_.resize(size);
  RootStore root;
  // CERT_STORE_ADD_REPLACE_EXISTING lets the addition succeed when the same certificate is already
  // in the store.
  if (!CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING,
                                        reinterpret_cast<const BYTE*>(der_.data()), size,
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    Die("cannot add the test authority to the current user's root store");
  }
}

TrustedTestAuthority::~TrustedTestAuthority() {
  RootStore root;
  // The context is built from the saved DER only so that the matching certificate can be looked up
  // in the store.
  const PCCERT_CONTEXT authority =
      CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
                                   static_cast<DWORD>(der_.size()));
  // DER that cannot be parsed gives nothing to look up, so the destructor returns without changing
  // the store.
  if (authority == nullptr) {
    return;
  }
  // Deleting frees the found context.
  if (const PCCERT_CONTEXT found = CertFindCertificateInStore(
          root.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, authority, nullptr)) {
    CertDeleteCertificateFromStore(found);
  }
  CertFreeCertificateContext(authority);
}

}  // namespace qvod::testing
