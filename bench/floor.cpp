// The least a run can cost: the archive read once in 64 KiB pieces, then a listing of a
// given length written in 512-byte pieces into a new file. The benchmark's yardstick.
//
// Usage: musdir_floor ARCHIVE LISTING LENGTH
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

char readBuffer[64 * 1024];
char writeBuffer[512];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int in = open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  while (read(in, readBuffer, sizeof readBuffer) > 0) {
  }
  close(in);

  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  for (char& c : writeBuffer) c = ' ';
  long left = std::atol(argv[3]);
  while (left > 0) {
    const long piece = left < static_cast<long>(sizeof writeBuffer) ? left : static_cast<long>(sizeof writeBuffer);
    if (write(out, writeBuffer, static_cast<std::size_t>(piece)) != piece) return 1;
    left -= piece;
  }
  return close(out) == 0 ? 0 : 1;
}
