#pragma once
// The dev backend's own certificate authority: a root, an intermediate signed by the
// root and a leaf for the loopback names signed by the intermediate, so clients can
// pin any level of a real three-certificate chain. A separate self-signed "decoy"
// certificate can ride along in the handshake without being part of the chain.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.hpp"

namespace devbackend {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct Issued {
  X509Ptr cert;
  PkeyPtr key;
};

struct Pki {
  Issued root;
  Issued intermediate;
  Issued leaf;
  Issued decoy;
};

// Generates the whole set; `names` go into the leaf's subject alternative names
// (IP literals as IP entries, the rest as DNS entries).
base::Result<Pki> GeneratePki(const std::vector<std::string>& names);

// Writes ca.pem (root), intermediate.pem, leaf.pem (leaf, then intermediate) and
// leaf.key (mode 0600) into `dir`, which must exist.
base::Result<void> WritePki(const Pki& pki, const std::string& dir);


}  // namespace devbackend
