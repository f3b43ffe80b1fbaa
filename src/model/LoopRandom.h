#pragma once
// LoopRandom: the pseudo-random source of the loop builder.
//
// A linear congruential generator with 32-bit unsigned wrap-around, giving whole numbers
// 0..32767 that the builder scales to fractions in [0, 1). It is seeded once per build;
// the same seed gives the same sequence on every machine, so a loop built with a given
// seed can be reproduced exactly.

#include <QtGlobal>

namespace clipvane {

class LoopRandom {
public:
    static constexpr int kRange = 32768; // draws are 0 .. kRange - 1

    explicit LoopRandom(quint32 seed) : m_state(seed) {}

    // The next whole number 0..32767.
    int draw()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

    // The next draw as a fraction in [0, 1).
    double fraction() { return draw() / static_cast<double>(kRange); }

private:
    quint32 m_state;
};

} // namespace clipvane
