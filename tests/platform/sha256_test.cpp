/*
 * Checks sha256Of against known digests, compared as lowercase hex text.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text.h"

namespace {

std::string hexOf(const Sha256Digest& digest) {
  static const char HEX[] = "0123456789abcdef";
  std::string text;
  // High half first: byte 0xba becomes "ba".
  for (Byte b : digest) text += {HEX[b >> 4], HEX[b & 0xF]};
  return text;
}

TEST(Sha256, GivesTheStandardsDigests) {
  // FIPS 180-2's examples, and the empty string.
  EXPECT_EQ(hexOf(sha256Of({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexOf(sha256Of(bytesOf("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // With 56 bytes, the padding and the 8-byte length no longer fit in the first 64-byte block, so
  // a second is hashed.
  EXPECT_EQ(hexOf(sha256Of(bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Exactly 15625 blocks of 64 bytes, so the padding takes a block of its own.
  const Bytes million(1000000, 'a');
  EXPECT_EQ(hexOf(sha256Of(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
