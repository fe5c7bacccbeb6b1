// Windows: a certificate that Schannel refuses in the handshake, before the
// component's own check, reaches the component only as curl's message; the
// reason is read from the status that message names. (Wine's Schannel
// refuses nothing, so these messages come from a real Windows only.)
#include <gtest/gtest.h>

#include <string>

#include "fetch/system_network.h"

namespace qvod {
namespace {

TEST(CertificateRefusal, ReadsSchannelsStatusFromCurlsMessage) {
  const struct {
    CURLcode code;
    const char* message;
    std::string refusal;
  } cases[] = {
      {CURLE_PEER_FAILED_VERIFICATION,
       "schannel: SEC_E_UNTRUSTED_ROOT (0x80090325) - The certificate chain was issued by an "
       "authority that is not trusted.",
       kCertificateUntrusted},
      {CURLE_PEER_FAILED_VERIFICATION,
       "schannel: SNI or certificate check failed: SEC_E_WRONG_PRINCIPAL (0x80090322) - The "
       "target principal name is incorrect.",
       kCertificateOtherName},
      {CURLE_SSL_CONNECT_ERROR,
       "schannel: next InitializeSecurityContext failed: SEC_E_CERT_EXPIRED (0x80090328) - The "
       "received certificate has expired.",
       kCertificateExpired},
      {CURLE_PEER_FAILED_VERIFICATION, "schannel: something else", kCertificateRefused},
      {CURLE_SSL_CONNECT_ERROR,
       "schannel: next InitializeSecurityContext failed: SEC_E_ILLEGAL_MESSAGE (0x80090326)", ""},
      {CURLE_COULDNT_CONNECT, "SEC_E_CERT_EXPIRED, but not from the handshake", ""},
  };
  for (const auto& c : cases) {
    const CertificateCheck check;
    EXPECT_EQ(CertificateRefusal(c.code, c.message, check), c.refusal) << c.message;
  }
  CertificateCheck refused_by_the_own_check;
  refused_by_the_own_check.problem = kCertificateExpired;
  EXPECT_EQ(CertificateRefusal(CURLE_ABORTED_BY_CALLBACK, "aborted", refused_by_the_own_check),
            kCertificateExpired);
}

}  // namespace
}  // namespace qvod
