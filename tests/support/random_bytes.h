#pragma once

// Bytes of every value alike, from a generator the test seeds, so that a failure comes back the
// same on the next run.

#include <QByteArray>

#include <random>

namespace test_support {

inline QByteArray randomBytes(std::mt19937_64 &random, qsizetype size)
{
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(byte(random));
    return bytes;
}

} // namespace test_support
