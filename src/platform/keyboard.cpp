#include "platform/keyboard.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// Ctrl-Break has no byte on a terminal; the nearest thing is SIGINT (kill -INT, or the
// console's Break key with BRKINT). The handler only raises a flag and wakes the poll in
// readKey through the wake pipe.
volatile std::sig_atomic_t breakRaised = 0;
bool breaksAllowed = false;
bool signalBreaks = false;  // the keyboard is a terminal, so SIGINT may stand for a break

void onInterrupt(int) {
  breakRaised = 1;
  wakeMainLoop();
}

// Input that is no terminal: one byte per read, so that nothing past the bytes used is
// taken from a file or pipe that others may share.
Key readPlainByte(Keyboard& keyboard) {
  while (!keyboard.ended) {
    Byte byte = 0;
    ssize_t n = read(keyboard.fd, &byte, 1);
    if (n == 1) {
      if (keyboard.ready > 0) --keyboard.ready;
      return charKey(byte);
    }
    keyboard.ready = 0;
    if (n == 0) {
      keyboard.ended = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait{keyboard.fd, POLLIN, 0};
      poll(&wait, 1, -1);
    } else if (errno != EINTR) {
      keyboard.ended = true;  // an unreadable input ends like an empty one
    }
  }
  return Key{KeyName::EndOfInput, 0};
}

// The next key from what the decoder holds and the terminal's bytes read so far, or
// nothing once those are used up; the buffer is then empty.
std::optional<Key> decodeBuffered(Keyboard& keyboard) {
  for (;;) {
    if (std::optional<Key> key = takeQueued(keyboard.decoder)) return key;
    if (keyboard.next == keyboard.buffer.size()) break;
    if (std::optional<Key> key = feed(keyboard.decoder, keyboard.buffer[keyboard.next++])) return key;
  }
  keyboard.buffer.clear();
  keyboard.next = 0;
  return std::nullopt;
}

// Reads what the terminal holds into the empty buffer; a hang-up ends the keys.
void readTerminalBytes(Keyboard& keyboard) {
  Byte chunk[64];
  const ssize_t n = read(keyboard.fd, chunk, sizeof chunk);
  if (n > 0) {
    keyboard.buffer.assign(chunk, chunk + n);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    keyboard.ended = true;
  }
}

// What ended a wait at the terminal.
enum class TerminalWait {
  Woken,     // bytes were read into the buffer, or the terminal hung up, or nothing came
  TimedOut,  // no byte within the timeout
  Break,     // SIGINT while breaks are allowed
  Changed,   // a new size or a continue is waiting (takeTerminalChanges)
};

// Waits for the terminal's next bytes (-1: without a timeout), or for a signal that ends
// the wait through the wake pipe.
TerminalWait waitForTerminal(Keyboard& keyboard, int timeoutMs) {
  if (terminalChangesWaiting()) return TerminalWait::Changed;
  pollfd waits[2] = {{keyboard.fd, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
  const int ready = poll(waits, wakeFd() >= 0 ? 2 : 1, timeoutMs);
  if (breaksAllowed && breakRaised) {
    breakRaised = 0;
    drainWakePipe();
    return TerminalWait::Break;
  }
  if (ready < 0) {
    if (errno != EINTR) keyboard.ended = true;
    return TerminalWait::Woken;
  }
  if (ready == 0) return TerminalWait::TimedOut;
  if (waits[1].revents) drainWakePipe();  // a terminal change, or a late SIGINT
  if (waits[0].revents != 0) readTerminalBytes(keyboard);
  return TerminalWait::Woken;
}

}  // namespace

Keyboard openKeyboard(int fd, bool utf8) {
  Keyboard keyboard;
  keyboard.fd = fd;
  keyboard.terminal = isatty(fd) == 1;
  if (keyboard.terminal) {
    termios settings{};
    if (tcgetattr(fd, &settings) == 0 && settings.c_cc[VERASE] != _POSIX_VDISABLE)
      keyboard.erase = settings.c_cc[VERASE];
    openWakePipe();
  }
  keyboard.utf8 = keyboard.terminal && utf8;
  keyboard.decoder.erase = keyboard.erase;
  keyboard.decoder.utf8 = keyboard.utf8;
  // A SIGINT ignored when the program started (a background job) stays ignored.
  signalBreaks = keyboard.terminal && !ignoredAtStart(SIGINT);
  return keyboard;
}

Key readKey(Keyboard& keyboard) {
  if (!keyboard.terminal) return readPlainByte(keyboard);
  for (;;) {
    if (std::optional<Key> key = decodeBuffered(keyboard)) return *key;
    if (keyboard.ended) return expire(keyboard.decoder).value_or(Key{KeyName::EndOfInput, 0});
    const int timeout = decoderWaiting(keyboard.decoder) ? SEQUENCE_WAIT_MS : -1;
    switch (waitForTerminal(keyboard, timeout)) {
      case TerminalWait::Changed: return Key{KeyName::Redraw, 0};
      case TerminalWait::Break: resetDecoder(keyboard.decoder); return Key{KeyName::Break, 0};
      case TerminalWait::TimedOut:
        if (std::optional<Key> key = expire(keyboard.decoder)) return *key;
        break;
      case TerminalWait::Woken: break;
    }
  }
}

bool keyIsReady(Keyboard& keyboard) {
  if (keyboard.terminal || keyboard.ended) return false;
  if (keyboard.ready == 0) {
    // How many bytes the pipe or file holds for us now; where it cannot tell, none.
    int waiting = 0;
    if (ioctl(keyboard.fd, FIONREAD, &waiting) == 0 && waiting > 0)
      keyboard.ready = static_cast<std::size_t>(waiting);
  }
  return keyboard.ready > 0;
}

void discardTypeAhead(Keyboard& keyboard) {
  // Bytes from a pipe or file were written before the run, not typed ahead: keep them.
  if (!keyboard.terminal) return;
  tcflush(keyboard.fd, TCIFLUSH);
  keyboard.buffer.clear();
  keyboard.next = 0;
  resetDecoder(keyboard.decoder);
}

void allowBreak(bool allowed) {
  breaksAllowed = allowed && signalBreaks;
  setHandler(SIGINT, breaksAllowed ? onInterrupt : SIG_IGN);
  breakRaised = 0;
  drainWakePipe();
}
