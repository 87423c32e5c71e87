#include "run/protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <pvm3.h>

#include "stats/varhst.h"
#include "test_util.h"

TEST(Protocol, GridCellsTravelAsPortableFloats) {
    // Message buffers need no daemon; PVM only refuses root without this setting.
    setenv("PVM_ALLOW_ROOT", "yes", 0);
    pvm_setopt(PvmAutoErr, 0);
    testing::internal::CaptureStderr();
    float values[kVarCells];
    for (int i = 0; i < kVarCells; ++i) values[i] = float(i) * 0.37f - 1e3f / (i + 1);
    values[7] = 1e-38f;
    values[8] = -0.0f;

    int reference = pvm_mkbuf(PvmDataDefault);
    pvm_setsbuf(reference);
    pvm_pkfloat(values, kVarCells, 1);
    int fast = pvm_mkbuf(PvmDataDefault);
    pvm_setsbuf(fast);
    PackFloats(values, kVarCells);

    // The same bytes on the wire ...
    std::vector<char> a(size_t(kVarCells) * 4), b(size_t(kVarCells) * 4);
    pvm_setrbuf(reference);
    pvm_upkbyte(a.data(), int(a.size()), 1);
    pvm_setrbuf(fast);
    pvm_upkbyte(b.data(), int(b.size()), 1);
    EXPECT_EQ(a, b);
    // ... and a peer that unpacks floats reads the values.
    int again = pvm_mkbuf(PvmDataDefault);
    pvm_setsbuf(again);
    PackFloats(values, kVarCells);
    pvm_setrbuf(again);
    std::vector<float> back(kVarCells);
    pvm_upkfloat(back.data(), kVarCells, 1);
    EXPECT_EQ(0, std::memcmp(values, back.data(), sizeof(values)));
    int round = pvm_mkbuf(PvmDataDefault);
    pvm_setsbuf(round);
    pvm_pkfloat(values, kVarCells, 1);
    pvm_setrbuf(round);
    UnpackFloats(back.data(), kVarCells);
    EXPECT_EQ(0, std::memcmp(values, back.data(), sizeof(values)));
    for (int buffer : {reference, fast, again, round}) pvm_freebuf(buffer);
    testing::internal::GetCapturedStderr();
}
