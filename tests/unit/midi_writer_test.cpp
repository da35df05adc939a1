// The Standard MIDI File container: big-endian integers, variable-length
// quantities, the header and track chunks, and the byte-array appenders.
#include <gtest/gtest.h>

#include "midifile/midi_writer.h"
#include "morse/errors.h"

using namespace zandrel;

namespace {

// A stream that counts the calls made to it.
class TCountingStream : public TStream {
 public:
  // The count goes up even for a write of zero bytes, so a test can tell a skipped call from an
  // empty one.
  void WriteBuffer(const void* data, std::size_t count) override {
    ++calls;
    mem.WriteBuffer(data, count);
  }
  int calls = 0;
  TMemoryStream mem;
};

// A fresh stream for each call, so the result holds this quantity alone; an ERangeError passes
// through to the caller.
TByteArray VarLen(uint32_t v) {
  TMemoryStream ms;
  TMidiWriter(ms).WriteVarLen(v);
  return ms.Data();
}

}  // namespace

TEST(VarLen, EncodesEachSizeAndItsBoundaries) {
  // Seven bits a byte, high group first, the top bit set on all but the last: 192 = 1 * 128 + 64
  // gives 0x81, 0x40. The neighbours 127 and 128, 0x3FFF and 0x4000, 0x1FFFFF and 0x200000 sit
  // where one more byte is needed.
  const std::pair<uint32_t, TByteArray> cases[] = {
      {0, {0x00}},
      {64, {0x40}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {192, {0x81, 0x40}},
      {448, {0x83, 0x40}},
      {896, {0x87, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x200000, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(VarLen(value), bytes) << value;
    // Bytes already in the list must survive the append.
    TByteArray l = {1, 2, 3, 4, 5};
    AppendVarLenBytes(l, value);
    TByteArray expected = {1, 2, 3, 4, 5};
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(l, expected) << value;
  }
}

TEST(VarLen, RefusesWhatFourBytesCannotHold) {
  // Four groups of seven bits hold 28, and 0x10000000 is the first value to need 29.
  for (uint32_t v : {0x10000000u, 0xFFFFFFFFu}) {
    EXPECT_THROW(VarLen(v), ERangeError);
    TByteArray l = {9};
    EXPECT_THROW(AppendVarLenBytes(l, v), ERangeError);
    // A refused value must leave no partial bytes behind.
    EXPECT_EQ(l, TByteArray{9});
  }
}

TEST(MidiWriter, HeaderAndTrackChunks) {
  TMemoryStream ms;
  TMidiWriter w(ms);
  w.WriteHeader(0, 1, 480);
  // After the length of 6 come format 0, one track and 480 as 0x01E0 (256 + 224).
  EXPECT_EQ(ms.Data(), (TByteArray{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0}));

  TMemoryStream empty;
  TMidiWriter(empty).WriteTrack({});
  EXPECT_EQ(empty.Data(), (TByteArray{0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0}));

  TMemoryStream one;
  TMidiWriter(one).WriteTrack({0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(one.Data(), (TByteArray{0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00}));

  TMemoryStream be;
  TMidiWriter(be).WriteBE32(0x01020304);
  // A second writer on the same stream carries on after the first one's bytes.
  TMidiWriter(be).WriteBE16(0xABCD);
  EXPECT_EQ(be.Data(), (TByteArray{1, 2, 3, 4, 0xAB, 0xCD}));
}

TEST(MidiWriter, EmptyBytesDoNotCallTheStream) {
  TCountingStream s;
  TMidiWriter(s).WriteBytes({});
  EXPECT_EQ(s.calls, 0);
  TMidiWriter(s).WriteBytes({1, 2});
  EXPECT_EQ(s.calls, 1);
}

TEST(AppendBytes, AppendsInOrderAndEmptyIsANoOp) {
  TByteArray l(10, 0xAA);
  AppendBytes(l, {});
  EXPECT_EQ(l.size(), 10u);
  AppendBytes(l, {0xFF, 0x2F, 0x00});
  // Fatal on failure, since the indexing below needs all 13 elements.
  ASSERT_EQ(l.size(), 13u);
  EXPECT_EQ(l[10], 0xFF);
  EXPECT_EQ(l[11], 0x2F);
  EXPECT_EQ(l[12], 0x00);
  TByteArray e;
  AppendVarLenBytes(e, 0);
  EXPECT_EQ(e, TByteArray{0x00});
}
