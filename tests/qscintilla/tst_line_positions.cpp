// The positions of a laid-out line as the engine keeps them (patches/qscintilla, LinePositions.h):
// four bytes an entry, and every value written read back bit for bit, whatever the order of the
// writes, however far a value lies from the others of its block, through moves that overlap,
// shifts, copies into more room and ranges forgotten.
#include "LinePositions.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;
using Scintilla::LinePositions;

namespace {

constexpr size_t Block = LinePositions::blockSize;

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The positions beside a plain array of doubles, the entries forgotten in neither compared.
class Model
{
public:
    // Fresh room holds nothing known, as memory newly allocated.
    explicit Model(size_t length) : values(length, 0.0), known(length, false)
    {
        positions.Allocate(length);
    }

    // The first entry whose value differs, or -1.
    long firstDifference() const
    {
        std::vector<double> read(values.size());
        positions.Read(0, read.size(), read.data());
        for (size_t i = 0; i < values.size(); ++i) {
            if (!known[i])
                continue;
            if (!sameBits(positions.Get(i), values[i]) || !sameBits(read[i], values[i]))
                return long(i);
        }
        return -1;
    }

    LinePositions positions;
    std::vector<double> values;
    std::vector<bool> known;
};

// A value such as a layout makes: a whole number of 1/64 pixels, up to some 100 million pixels.
double gridValue(QRandomGenerator &random, double from, double spread)
{
    return from + double(random.bounded(qint64(spread * 64) + 1)) / 64;
}

} // namespace

class TestLinePositions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A line laid out from its start, each character as wide as Japanese text is, far past where
    // a float holds a whole pixel: every position is the exact double sum.
    void layoutFarAlongALineIsExact()
    {
        const size_t length = 15'000'000;
        LinePositions positions;
        positions.Allocate(length + 2);
        std::vector<double> widths(3);
        double x = 0;
        positions.Set(0, 0);
        QRandomGenerator random(7);
        std::vector<std::pair<size_t, double>> samples;
        for (size_t at = 0; at + 3 <= length; at += 3) {
            // 12.015625 px, 12.5 px or 6.25 px, the three bytes of a character.
            const double width = at % 7 == 0 ? 6.25 : (at % 5 == 0 ? 12.5 : 12.015625);
            widths = {0, 0, width};
            positions.SetAll(at + 1, widths.data(), 3, x);
            x += width;
            if (random.bounded(1000) == 0)
                samples.emplace_back(at + 3, x);
        }
        QVERIFY(x > double(1 << 25));
        samples.emplace_back(length - length % 3, x);
        for (const auto &[at, expected] : samples)
            QVERIFY2(sameBits(positions.Get(at), expected),
                     qPrintable(u"at %1: %2, the sum is %3"_s.arg(at)
                                        .arg(positions.Get(at), 0, 'f', 6)
                                        .arg(expected, 0, 'f', 6)));
    }

    void randomOperationsReadBackExactly_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("length");
        for (int seed = 1; seed <= 6; ++seed)
            QTest::addRow("seed %d", seed) << seed << int(3 * Block + 1 + seed * 37);
        QTest::newRow("one block") << 7 << int(Block);
        QTest::newRow("less than a block") << 8 << 100;
    }

    // Random writes in any order, values near their neighbours and far from them, on the 1/64
    // pixel grid and off it; moves left and right of overlapping ranges, shifts, copies into
    // more room, swaps, forgotten ranges: after each one every entry not forgotten is what a
    // plain array of doubles holds.
    void randomOperationsReadBackExactly()
    {
        QFETCH(int, seed);
        QFETCH(int, length);
        QRandomGenerator random {quint32(seed)};
        Model model {size_t(length)};
        const auto index = [&] { return size_t(random.bounded(length)); };
        const auto value = [&](size_t near) -> double {
            switch (random.bounded(5)) {
            case 0: // beside the value before it, as a layout writes
                return model.values[near > 0 ? near - 1 : 0] + gridValue(random, 0, 40);
            case 1: // anywhere along a very long line
                return gridValue(random, 0, 1e8);
            case 2: // off the grid
                return random.generateDouble() * 5e7 - 1e6;
            case 3: // far from the block's values, but near a whole pixel
                return double(random.bounded(1 << 30)) + 0.5;
            default:
                return model.values[near] + gridValue(random, -20, 40);
            }
        };
        for (int step = 0; step < 1500; ++step) {
            const int kind = int(random.bounded(12));
            QString what;
            if (kind <= 3) {
                const size_t i = index();
                const double v = value(i);
                if (kind == 0)
                    model.positions[i] = v;
                else if (kind == 1)
                    model.positions.Set(i, v);
                else if (kind == 2)
                    model.positions[i] += v;
                else
                    model.positions[i] -= v;
                model.values[i] =
                        kind == 2 ? model.values[i] + v : (kind == 3 ? model.values[i] - v : v);
                if (kind <= 1)
                    model.known[i] = true;
                what = u"entry %1 written"_s.arg(i);
            } else if (kind == 4) {
                const size_t to = index(), from = index();
                model.positions[to] = model.positions[from];
                model.values[to] = model.values[from];
                model.known[to] = model.known[from];
                what = u"entry %1 set to entry %2"_s.arg(to).arg(from);
            } else if (kind <= 7) {
                const size_t count = size_t(random.bounded(length / 2));
                const size_t from = size_t(random.bounded(qint64(length - count) + 1));
                size_t to = size_t(random.bounded(qint64(length - count) + 1));
                if (kind == 6) // a short shift across a block's border, as a key makes
                    to = std::min<size_t>(from + size_t(random.bounded(1, 4)), length - count);
                const double add = random.bounded(3) == 0 ? 0.0 : gridValue(random, -5000, 1e4);
                model.positions.Move(to, from, count, add);
                std::vector<double> values(model.values.begin() + long(from),
                                           model.values.begin() + long(from + count));
                std::vector<bool> known(model.known.begin() + long(from),
                                        model.known.begin() + long(from + count));
                for (size_t k = 0; k < count; ++k) {
                    model.values[to + k] = values[k] + add;
                    model.known[to + k] = known[k];
                }
                what = u"%1 entries moved from %2 to %3, plus %4"_s.arg(count)
                               .arg(from)
                               .arg(to)
                               .arg(add);
            } else if (kind == 8) {
                const size_t from = index();
                const size_t to = from + size_t(random.bounded(qint64(length - from) + 1));
                const double add = gridValue(random, -1e7, 2e7);
                model.positions.Add(from, to, add);
                for (size_t i = from; i < to; ++i)
                    model.values[i] += add;
                what = u"%1 to %2 plus %3"_s.arg(from).arg(to).arg(add);
            } else if (kind == 9) {
                const size_t at = index();
                std::vector<double> widths(size_t(random.bounded(qint64(length - at)) + 1));
                double sum = 0;
                for (double &w : widths)
                    w = sum += gridValue(random, 0, 30);
                const double x = value(at);
                model.positions.SetAll(at, widths.data(), widths.size(), x);
                for (size_t k = 0; k < widths.size(); ++k) {
                    model.values[at + k] = x + widths[k];
                    model.known[at + k] = true;
                }
                what = u"%1 entries placed from %2"_s.arg(widths.size()).arg(at);
            } else if (kind == 10) {
                const size_t from = index();
                const size_t to = from + size_t(random.bounded(qint64(length - from) + 1));
                model.positions.Forget(from, to);
                for (size_t i = from; i < to; ++i)
                    model.known[i] = false;
                what = u"%1 to %2 forgotten"_s.arg(from).arg(to);
            } else {
                // More room, as a line grows, the entries up to keep kept.
                const size_t keep = index();
                LinePositions grown;
                grown.AllocateFrom(size_t(length) + Block / 2, model.positions, keep);
                model.positions.Swap(grown);
                QCOMPARE(model.positions.Length(), size_t(length) + Block / 2);
                model.values.resize(size_t(length) + Block / 2, 0.0);
                model.known.resize(model.values.size());
                for (size_t i = keep; i < model.values.size(); ++i)
                    model.known[i] = false;
                length = int(model.values.size());
                what = u"grown, %1 kept"_s.arg(keep);
            }
            const long differs = model.firstDifference();
            if (differs >= 0)
                QFAIL(qPrintable(u"step %1 (%2): entry %3 reads %4, was set to %5"_s.arg(step)
                                         .arg(what)
                                         .arg(differs)
                                         .arg(model.positions.Get(size_t(differs)), 0, 'g', 17)
                                         .arg(model.values[size_t(differs)], 0, 'g', 17)));
        }
    }
};

QTEST_MAIN(TestLinePositions)
#include "tst_line_positions.moc"
