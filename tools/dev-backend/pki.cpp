/*
 * Builds a throwaway PKI with OpenSSL. GeneratePki issues a self-signed root CA, an intermediate
 * signed by the root, a server leaf signed by the intermediate that carries the requested names as
 * subject alternative names, and a separate self-signed CA, each with its own fresh P-256 key.
 * Issue does the shared work for all four: random serial, validity window, subject and issuer
 * names, extensions chosen by CA or leaf role, and the SHA-256 signature. WritePki takes a
 * generated Pki, encodes the root, the intermediate, the leaf and the leaf key as PEM, and saves
 * them under a directory with the file permissions chosen for each.
 */
#include "tools/dev-backend/pki.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace devbackend {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Formats the oldest queued OpenSSL error, then clears the queue so the next failure reports its
// own cause; with nothing queued the text is "failed".
base::Error OpensslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  std::array<char, 256> buf{};
  if (code != 0) ERR_error_string_n(code, buf.data(), buf.size());
  ERR_clear_error();
  return base::Error(what + ": " + (code != 0 ? buf.data() : "failed"));
}

bool IsIpLiteral(const std::string& name) {
  std::array<unsigned char, 16> addr{};
  return inet_pton(AF_INET, name.c_str(), addr.data()) == 1 ||
         inet_pton(AF_INET6, name.c_str(), addr.data()) == 1;
}

base::Result<void> AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are set so that "hash" and "keyid:always" can read the subject's and
  // issuer's keys.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return std::unexpected(OpensslError("extension " + value));
  int ok = X509_add_ext(cert, ext, -1);
  // The extension is freed whether or not adding it succeeded.
  X509_EXTENSION_free(ext);
  if (ok != 1) return std::unexpected(OpensslError("add extension " + value));
  return {};
}

struct Spec {
  std::string common_name;
  bool ca = false;
  std::vector<std::string> names;  // subject alternative names, leaf only
};

// Issues a certificate for a fresh P-256 key, signed by `issuer` (self-signed when null).
base::Result<Issued> Issue(const Spec& spec, const Issued* issuer) {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return std::unexpected(OpensslError("key generation"));
  X509Ptr cert(X509_new());
  if (!cert) return std::unexpected(OpensslError("X509_new"));

  // 128 random bits make a serial that is very unlikely to repeat across runs.
  std::array<unsigned char, 16> serial{};
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) {
    return std::unexpected(OpensslError("serial"));
  }
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  ASN1_INTEGER* asn_serial = BN_to_ASN1_INTEGER(bn, nullptr);
  BN_free(bn);
  if (asn_serial == nullptr) return std::unexpected(OpensslError("serial"));
  X509_set_serialNumber(cert.get(), asn_serial);
  ASN1_INTEGER_free(asn_serial);

  // The value 2 selects X.509 v3, which the extensions below need.
  X509_set_version(cert.get(), 2);
  // Validity starts an hour in the past so a client clock running slightly behind still accepts
  // it, and it ends 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("RAVIKNET dev backend"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1,
                             -1, 0);
  // With no issuer, the certificate names itself as issuer and signs with its own key.
  X509* issuer_cert = issuer != nullptr ? issuer->cert.get() : cert.get();
  EVP_PKEY* issuer_key = issuer != nullptr ? issuer->key.get() : key.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer_cert));

  std::vector<std::pair<int, std::string>> exts;
  if (spec.ca) {
    exts = {{NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,keyCertSign,cRLSign"}};
  } else {
    std::string san;
    for (const auto& n : spec.names) {
      if (!san.empty()) san += ',';
      san += (IsIpLiteral(n) ? "IP:" : "DNS:") + n;
    }
    exts = {{NID_basic_constraints, "critical,CA:FALSE"},
            {NID_key_usage, "critical,digitalSignature"},
            {NID_ext_key_usage, "serverAuth"}};
    // An empty name list leaves the leaf without a subject alternative name extension.
    if (!san.empty()) exts.emplace_back(NID_subject_alt_name, san);
  }
  exts.emplace_back(NID_subject_key_identifier, "hash");
  // The authority key identifier points at the issuer's subject key identifier, so self-signed
  // certificates skip it.
  if (issuer != nullptr) exts.emplace_back(NID_authority_key_identifier, "keyid:always");
  for (const auto& [nid, value] : exts) {
    if (auto r = AddExtension(cert.get(), issuer_cert, nid, value); !r) {
      return std::unexpected(r.error());
    }
  }
  // X509_sign returns the signature length, so 0 is its only failure value.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) {
    return std::unexpected(OpensslError("sign " + spec.common_name));
  }
  return Issued{std::move(cert), std::move(key)};
}

// The memory BIO's bytes are copied into the string before BioPtr frees the BIO.
base::Result<std::string> Pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return std::unexpected(OpensslError("PEM"));
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

base::Result<std::string> Pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::unexpected(OpensslError("PEM key"));
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// The inner scope closes the stream before the permissions are changed.
base::Result<void> Save(const std::string& path, const std::string& content,
                        std::filesystem::perms perms) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return base::Fail("write " + path);
  }
  std::error_code ec;
  std::filesystem::permissions(path, perms, ec);
  if (ec) return base::Fail("chmod " + path + ": " + ec.message());
  return {};
}

}  // namespace

base::Result<Pki> GeneratePki(const std::vector<std::string>& names) {
  auto root = Issue({.common_name = "RAVIKNET dev root CA", .ca = true}, nullptr);
  if (!root) return std::unexpected(root.error());
  auto inter = Issue({.common_name = "RAVIKNET dev intermediate CA", .ca = true}, &*root);
  if (!inter) return std::unexpected(inter.error());
  // The common name is the first name, or "localhost" when the list is empty, in which case the
  // leaf has no alternative names.
  auto leaf = Issue({.common_name = names.empty() ? "localhost" : names.front(), .names = names},
                    &*inter);
  if (!leaf) return std::unexpected(leaf.error());
  // This self-signed CA has no link to the root chain and is not written by WritePki.
  auto decoy = Issue({.common_name = "RAVIKNET dev decoy", .ca = true}, nullptr);
  if (!decoy) return std::unexpected(decoy.error());
  return Pki{std::move(*root), std::move(*inter), std::move(*leaf), std::move(*decoy)};
}

base::Result<void> WritePki(const Pki& pki, const std::string& dir) {
  using std::filesystem::perms;
  auto root = Pem(pki.root.cert.get());
  auto inter = Pem(pki.intermediate.cert.get());
  auto leaf = Pem(pki.leaf.cert.get());
  auto key = Pem(pki.leaf.key.get());
  // No file is written unless all four PEM encodings succeeded.
  for (const auto* r : {&root, &inter, &leaf, &key}) {
    if (!*r) return std::unexpected(r->error());
  }
  // Mode 0644 for the public certificates.
  const auto readable = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  if (auto r = Save(dir + "/ca.pem", *root, readable); !r) return r;
  if (auto r = Save(dir + "/intermediate.pem", *inter, readable); !r) return r;
  // leaf.pem holds the leaf followed by the intermediate, so it serves as the chain; the root
  // stays only in ca.pem.
  if (auto r = Save(dir + "/leaf.pem", *leaf + *inter, readable); !r) return r;
  // The private key gets mode 0600, readable and writable by the owner only.
  return Save(dir + "/leaf.key", *key, perms::owner_read | perms::owner_write);
}

}  // namespace devbackend
