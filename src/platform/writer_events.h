// The events the console tells its writer of, and the table in which each writer states
// the ones it takes. A writer sees the screen model, which only the console changes, and
// appends its bytes to the console's pending bytes; it needs nothing else of the console.
#pragma once

#include <cstddef>

#include "base/basics.h"
#include "platform/screen.h"

// A writer's handler of one event, of exactly the type F, or none (the writer takes no
// notice of the event). Whether there is one is a flag rather than a null test, which a
// sanitizer's build cannot make at compile time.
template <typename F>
struct EventHandler {
  F* call = nullptr;
  bool taken = false;
  constexpr EventHandler() = default;
  constexpr EventHandler(F* handler) : call(handler), taken(true) {}
};

// One member per event. Every handler gets the model as the console has just left it
// (console.h tells when each event comes), the pending bytes and the writer. A handler
// whose signature differs from its member's in any way does not fit it, so a table
// naming it fails to compile.
template <typename Writer>
struct WriterEvents {
  // The cursor is about to leave its row: by a line end (byLineEnd), a locate elsewhere,
  // the right edge, or a clear. Comes before the model's change.
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer, bool byLineEnd)> leavingRow{};
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer)> cleared{};
  // b went into the cell under the cursor; the cursor has not moved on yet.
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer, Byte b)> cellPut{};
  // Cells first to last (columns) of the cursor's row were put in one step and the cursor
  // stands behind them: text that neither wraps nor leaves its row, in place of a cellPut
  // and a cursorMoved for each cell. A writer gets such runs when it takes this event, or
  // when it takes neither of those two.
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer, int first, int last)> cellsPut{};
  // The cursor moved on from the cell b was put in; `step` tells of a wrap or a scroll.
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer, ScreenStep step, Byte b)> cursorMoved{};
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer, ScreenStep step)> lineEnded{};
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer)> located{};
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer)> beeped{};
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer, bool insertMode)> shapeSet{};
  // Before the pending bytes are written out; after the last flush of a run.
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer)> flushing{};
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer)> finishing{};
  // Progress was just drawn: whether it is to go out now (without a handler, it waits for
  // the next flush).
  EventHandler<bool(const Bytes& out, const Writer& writer)> progressDue{};
  // A short line put at column 1 of a row and ended there, in one step (writeLineAt):
  // whether the writer can take one now (lineTakenNow), and the event once the model holds
  // the line and the cursor stands at the start of the next row (linePut). A writer
  // without them is told of the locate, the cells and the line end instead.
  EventHandler<bool(const Screen& screen, const Writer& writer)> lineTakenNow{};
  EventHandler<void(const Screen& screen, Bytes& out, Writer& writer, int row, std::size_t length)> linePut{};
};

template <typename Writer>
constexpr WriterEvents<Writer> noEventsStated() {
  static_assert(sizeof(Writer) == 0, "every writer states the events it takes in EVENTS_TAKEN_BY");
  return {};
}

// The table of the events a writer takes: each writer's header specialises it.
template <typename Writer>
inline constexpr WriterEvents<Writer> EVENTS_TAKEN_BY = noEventsStated<Writer>();
