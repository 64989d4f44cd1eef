// The multiply-with-carry generator: its seeding and first draws are bit-exact, which replays and
// online play depend on.
#include "base/mwc_generator.h"

#include <gtest/gtest.h>

namespace {

using vorlin::VrMwcGenerator;

TEST(VrMwcGenerator, SeedWordsAndFirstDrawsAreBitExact) {
    VrMwcGenerator one(1);
    const uint32_t words[8] = {0x00042021, 0x04080601, 0x9DCCA8C5, 0x1255994F,
                               0x8EF917D1, 0x2C6F5BD0, 0x25B2331A, 0x19F91CB2};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(one.Word(k), words[k]) << k;
    EXPECT_EQ(one.Carry(), 362436u);
    EXPECT_EQ(one.Index(), 7u);
    EXPECT_EQ(one.Next(), 0x489C57ECu);
    EXPECT_EQ(one.Next(), 0xFAD3CC35u);
    EXPECT_EQ(one.Next(), 0x86D5EC9Fu);

    VrMwcGenerator zero(0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(zero.Word(k), 0u);
    EXPECT_EQ(zero.Next(), 0xFFFA783Au);
}

TEST(VrMwcGenerator, SeedRefillsTheWordsButKeepsCarryAndIndex) {
    VrMwcGenerator generator(7);
    for (int k = 0; k < 3; ++k) generator.Next();
    uint32_t carry = generator.Carry();
    generator.Seed(1);
    EXPECT_EQ(generator.Word(0), 0x00042021u);
    EXPECT_EQ(generator.Carry(), carry);
    EXPECT_EQ(generator.Index(), 2u);

    // Sequences repeat exactly for one seed, including past the carry's wrap-around.
    VrMwcGenerator a(0xDEADBEEF), b(0xDEADBEEF);
    for (int k = 0; k < 100000; ++k) ASSERT_EQ(a.Next(), b.Next()) << k;
}

// A generator given another's state mid-sequence (index not 7, carry moved) draws what that one
// draws from there on.
TEST(VrMwcGenerator, SetStateContinuesTheOtherGeneratorsSequence) {
    VrMwcGenerator source(0xC0FFEE);
    for (int k = 0; k < 13; ++k) source.Next();
    uint32_t words[VrMwcGenerator::kLag];
    for (int k = 0; k < VrMwcGenerator::kLag; ++k) words[k] = source.Word(k);
    VrMwcGenerator copy(99);
    copy.SetState(words, source.Carry(), source.Index());
    EXPECT_EQ(copy.Index(), source.Index());
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(copy.Next(), source.Next()) << k;
}

}  // namespace
