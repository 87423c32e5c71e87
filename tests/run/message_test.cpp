#include "run/message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// Every kind comes back as it went, in order, including the extremes; the bytes are big-endian.
TEST(Message, EveryKindComesBackInOrder) {
    Message m;
    m.PutInt(-2147483647 - 1);
    m.PutShort(-32768);
    m.PutUnsignedLong(0xFFFFFFFF00000001ull);
    m.PutFloat(-0.0f);
    m.PutDouble(std::numeric_limits<double>::denorm_min());
    m.PutByte(255);
    m.PutText(std::string("a\0b", 3));
    m.PutDouble(std::nan(""));
    EXPECT_EQ(0x80, m.Bytes[0]); // the sign bit of the int, first
    EXPECT_EQ(-2147483647 - 1, m.Int());
    EXPECT_EQ(-32768, m.Short());
    EXPECT_EQ(0xFFFFFFFF00000001ull, m.UnsignedLong());
    const float zero = m.Float();
    EXPECT_TRUE(zero == 0.0f && std::signbit(zero));
    EXPECT_EQ(std::numeric_limits<double>::denorm_min(), m.Double());
    EXPECT_EQ(255, m.Byte());
    EXPECT_EQ(std::string("a\0b", 3), m.Text());
    EXPECT_TRUE(std::isnan(m.Double()));
    EXPECT_FALSE(m.Bad);
    EXPECT_EQ(m.Bytes.size(), m.ReadAt);
}

// A message cut short (a slave dead in the middle of a write) reads as zeros and is marked bad,
// never beyond its bytes; a text whose length runs past the end is empty.
TEST(Message, ReadingPastTheEndIsMarkedBad) {
    Message m;
    m.PutDouble(1.5);
    m.Bytes.resize(5);
    EXPECT_EQ(0.0, m.Double());
    EXPECT_TRUE(m.Bad);
    Message text;
    text.PutInt(1000);
    text.PutByte('x');
    EXPECT_EQ("", text.Text());
    EXPECT_TRUE(text.Bad);
}
