#include "platform/sha256.h"

#include <memory>
#include <openssl/evp.h>

#include "base/ends.h"
#include "platform/io.h"

Sha256Digest sha256Of(std::span<const Byte> bytes) {
  Sha256Digest digest;
  unsigned int length = 0;
  // The one-shot call of the EVP interface, which OpenSSL 3 keeps undeprecated; it fails
  // only when it cannot get its context's memory.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    raiseFailure(Failure::NO_MEMORY);
  return digest;
}

SongFileDigest sha256OfFile(int fd) {
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) raiseFailure(Failure::NO_MEMORY);
  const auto piece = std::make_unique<IoBuffer<64 * 1024>>();
  std::uint64_t length = 0;
  for (;;) {
    const std::size_t got = readSome(fd, piece->bytes);
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), piece->bytes, got) != 1) raiseFailure(Failure::NO_MEMORY);
    length += got;
  }
  SongFileDigest file;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), file.sha256.data(), &size) != 1 || size != file.sha256.size())
    raiseFailure(Failure::NO_MEMORY);
  file.bytes = static_cast<std::int64_t>(length);
  return file;
}
