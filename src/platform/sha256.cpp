/*
 * Both digests follow nettle's order of init, update, digest; the file's is fed piece by piece, so
 * memory use does not grow with its length.
 */
#include "platform/sha256.h"

#include <memory>
#include <nettle/sha2.h>

#include "platform/io.h"

Sha256Digest sha256Of(std::span<const Byte> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  Sha256Digest digest;
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

SongFileDigest sha256OfFile(int fd) {
  sha256_ctx context;
  sha256_init(&context);
  // On the heap, since 64 KiB is much for a thread's stack.
  const auto piece = std::make_unique<IoBuffer<64 * 1024>>();
  std::uint64_t length = 0;
  for (;;) {
    const std::size_t got = readSome(fd, piece->bytes);
    // Only an empty read ends the loop; a short one is hashed as it is.
    if (got == 0) break;
    sha256_update(&context, got, piece->bytes);
    length += got;
  }
  SongFileDigest file;
  sha256_digest(&context, file.sha256.size(), file.sha256.data());
  file.bytes = static_cast<std::int64_t>(length);
  return file;
}
