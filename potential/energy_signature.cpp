// The SHA-1 signature of a potential's tables: computing, verifying and printing it.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "potential/energy.h"

namespace {

constexpr int printedDigestBytes = 20;  // SHA-1; the stored field has room for any digest

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

unsigned int Energy::checksum(unsigned char* md) {
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) return 0;
  // The block holds the cells in file order, so one update gives the digest of the table region
  // exactly as the file stores it.
  if (potenValueCount > 0 &&
      EVP_DigestUpdate(context.get(), potenValues.get(), potenValueCount * sizeof(double)) != 1)
    return 0;
  if (EVP_DigestFinal_ex(context.get(), md, &length) != 1) return 0;
  return length;
}

bool Energy::checksum_verify() {
  std::string complaint;
  const bool matches = SignatureMatches(complaint);
  std::fputs(complaint.c_str(), stdout);
  return matches;
}

bool Energy::SignatureMatches(std::string& complaint) {
  unsigned char md[signatureCapacity] = {};
  const unsigned int length = checksum(md);
  if (length == 0 || memcmp(Signature, md, length) == 0) return true;
  complaint =
      "# PairPotential reading error!   SHA1 signatures for the \"poten\" are different!\n"
      "#      Stored one is " +
      SignatureHex(Signature) + "\n#      Calcuated is  " + SignatureHex(md) + "\n#\n";
  return false;
}

std::string Energy::SignatureHex(const unsigned char* md) {
  std::string text;
  char pair[3];
  for (int k = 0; k < printedDigestBytes; ++k) {
    std::snprintf(pair, sizeof pair, "%02x", md[k]);
    text += pair;
  }
  return text;
}

std::string Energy::SignatureHex() const {
  return SignatureHex(Signature);
}

void Energy::PrintSignature(FILE* out, unsigned char* md) {
  for (int k = 0; k < printedDigestBytes; ++k) fprintf(out, "%02x", md[k]);
}

void Energy::PrintSignature(FILE* out) {
  PrintSignature(out, Signature);
}
