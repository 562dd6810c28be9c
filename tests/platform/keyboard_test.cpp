#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/terminal.h"

namespace {

constexpr Key named(KeyName name, Byte byte = 0) { return Key{name, byte}; }

void writeText(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void waitReadable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 2000), 1);
}

// True when a key (or a byte of one) can be read without waiting: held by the keyboard
// or still in the terminal's queue.
bool keyWaiting(const Keyboard& keyboard) {
  if (keyboard.ended || keyboard.decoder.queued || keyboard.next < keyboard.buffer.size()) return true;
  pollfd wait{keyboard.fd, POLLIN, 0};
  return poll(&wait, 1, 0) > 0 && wait.revents != 0;
}

// A keyboard that never answers would hang the whole test program; the alarm ends it
// with a clear signal instead.
struct Watchdog {
  Watchdog() { alarm(20); }
  ~Watchdog() { alarm(0); }
};

TEST(KeyboardOnPipe, EveryByteIsOneKeyAndTheEndStays) {
  Watchdog watchdog;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes = "a\x1b[A\x7f\x03\r\n";
  writeText(ends[1], bytes);
  close(ends[1]);

  Keyboard keyboard = openKeyboard(ends[0]);
  EXPECT_FALSE(keyboard.terminal);
  allowBreak(true);            // has no effect on a pipe: the break is the byte 0x03
  raise(SIGINT);               // ignored, so the process goes on
  discardTypeAhead(keyboard);  // bytes from a pipe were never typed ahead
  for (char c : bytes) EXPECT_EQ(readKey(keyboard), charKey(static_cast<Byte>(c)));
  EXPECT_EQ(readKey(keyboard), named(KeyName::EndOfInput));
  EXPECT_EQ(readKey(keyboard), named(KeyName::EndOfInput));
  allowBreak(false);
  close(ends[0]);
}

// A keyboard on the slave side of a pseudo-terminal in raw mode; the test types on the
// master side.
class KeyboardOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  void open(Byte erase = 0x7F) {
    termios settings{};
    ASSERT_EQ(tcgetattr(slave, &settings), 0);
    settings.c_cc[VERASE] = erase;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
    // SIGINT as a program started from a shell finds it: an earlier test in this process
    // may have left it ignored, and an ignored SIGINT keeps the break keys off.
    std::signal(SIGINT, SIG_DFL);
    keyboard = openKeyboard(slave);
    startTerminal(slave, slave);
  }
  void TearDown() override {
    allowBreak(false);
    restoreTerminal();
    if (master >= 0) close(master);
    close(slave);
  }
  Watchdog watchdog;
  int master = -1;
  int slave = -1;
  Keyboard keyboard;
};

TEST_F(KeyboardOnTerminal, SeveralKeysInOneWriteAllArrive) {
  open();
  EXPECT_TRUE(keyboard.terminal);
  // Raw mode: Ctrl-C, Ctrl-S, Ctrl-Z and Enter come through as bytes, Enter as CR.
  // clang-format off
  writeText(master, "\x1b[A\x1b[1;5Dq\x7f\x03\x13\x1a\r\x1bOH\x1b[[A" "\x1b" "b");
  const Key expected[] = {named(KeyName::Up), named(KeyName::CtrlLeft), charKey('q'), charKey(0x08),
                          charKey(0x03), charKey(0x13), charKey(0x1A), charKey(0x0D), named(KeyName::Home),
                          named(KeyName::Function, 1), named(KeyName::Alt, 'b')};
  // clang-format on
  for (const Key& key : expected) EXPECT_EQ(readKey(keyboard), key);
}

TEST_F(KeyboardOnTerminal, EscAloneIsEscEvenWhenALetterFollowsLater) {
  open();
  std::thread typist([&] {
    writeText(master, "\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writeText(master, "a");
  });
  EXPECT_EQ(readKey(keyboard), charKey(0x1B));
  EXPECT_EQ(readKey(keyboard), charKey('a'));
  typist.join();
}

TEST_F(KeyboardOnTerminal, TheTerminalsEraseCharacterIsBackspace) {
  open(0x08);  // a terminal set up with stty erase ^H
  writeText(master, "\x08\x7f");
  EXPECT_EQ(readKey(keyboard), charKey(0x08));
  EXPECT_EQ(readKey(keyboard), charKey(0x7F));
}

TEST_F(KeyboardOnTerminal, DiscardDropsQueuedAndBufferedBytes) {
  open();
  writeText(master, "ab");
  EXPECT_EQ(readKey(keyboard), charKey('a'));  // 'b' came in the same read
  writeText(master, "cd\x1b[");                // in the terminal's queue, unread
  waitReadable(slave);
  EXPECT_TRUE(keyWaiting(keyboard));
  discardTypeAhead(keyboard);
  writeText(master, "z");
  EXPECT_EQ(readKey(keyboard), charKey('z'));
  EXPECT_FALSE(keyWaiting(keyboard));
}

TEST_F(KeyboardOnTerminal, SigintIsBreakOnlyWhileAllowed) {
  open();
  allowBreak(true);
  std::thread breaker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGINT);
  });
  EXPECT_EQ(readKey(keyboard), named(KeyName::Break));  // wakes a blocked read
  breaker.join();

  allowBreak(false);
  raise(SIGINT);  // ignored now
  writeText(master, "z");
  EXPECT_EQ(readKey(keyboard), charKey('z'));
}

TEST_F(KeyboardOnTerminal, HangupEndsTheInput) {
  open();
  writeText(master, "x");
  EXPECT_EQ(readKey(keyboard), charKey('x'));
  close(master);
  master = -1;
  EXPECT_EQ(readKey(keyboard), named(KeyName::EndOfInput));
  EXPECT_EQ(readKey(keyboard), named(KeyName::EndOfInput));
}

}  // namespace
