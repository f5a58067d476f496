// FirstByteHold: what the parser and the fault library put in front of
// XML_Parse so that a document's first piece is never a single byte.
#ifndef KIVXML_PARSE_FIRST_BYTE_HOLD_H
#define KIVXML_PARSE_FIRST_BYTE_HOLD_H

#include <cstddef>

namespace kivxml::internal {

// libexpat settles a document's encoding on the first bytes it is given, and
// from one byte alone it takes UTF-8 where two would show UTF-16 without a
// byte order mark: " <r/>" in UTF-16LE is accepted whole but refused fed a
// byte at a time. A lone first byte is held back until a second one comes or
// the input ends, so that every way of cutting a document gives what the
// whole gives. Nothing is allocated.
class FirstByteHold {
 public:
  // Passes the piece on through `parse(data, size, final)` (which answers
  // false when the parse failed), a held byte first, with the pair that
  // settles the encoding in a call of its own.
  template <typename Parse>
  bool Feed(const char* data, std::size_t size, bool final, Parse&& parse) {
    if (state_ == State::kPassed || (state_ == State::kFresh && size == 0)) {
      return parse(data, size, final);
    }
    if (state_ == State::kFresh) {
      if (size == 1 && !final) {
        held_ = data[0];
        state_ = State::kHolding;
        return true;
      }
      state_ = State::kPassed;
      return parse(data, size, final);
    }
    // A byte is held.
    if (size == 0 && !final) return true;
    state_ = State::kPassed;
    if (size == 0) return parse(&held_, 1, true);
    const char pair[2] = {held_, data[0]};
    if (!parse(pair, 2, final && size == 1)) return false;
    return size == 1 || parse(data + 1, size - 1, final);
  }

 private:
  enum class State : unsigned char { kFresh, kHolding, kPassed };
  State state_ = State::kFresh;
  char held_ = 0;
};

}  // namespace kivxml::internal

#endif
