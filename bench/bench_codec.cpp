// Reading and writing a large code page 932 text file as Open and Save do (straight between the
// file and the text area's UTF-8), beside iconv(3) alone on the same bytes and the same text in
// the same run.
//
//   bench_codec [--size-mib=N] [Google Benchmark options]
//
// Throughput is in the bytes of the code page 932 file; "vs_iconv" is the speed relative to one
// plain iconv(3) call over the same data (above 1: faster than iconv alone). Then each kind of
// byte alone (bench/support/sample_text.h), --kind-mib=N MiB of each (16 unless given), decoded
// as Open does and encoded back; "vs_ascii" is the time relative to ASCII of the same size in
// the same run (1: as fast as ASCII, 2: half as fast).

#include "runtime/files/cp932/codepage932.h"
#include "support/sample_text.h"
#include "tests/support/opened_text.h"
#include "text_file/text_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <iconv.h>

using namespace Qt::StringLiterals;

namespace {

// Mixed kanji, kana (full- and half-width), digits and Latin letters.
QString japaneseLines(qsizetype bytes)
{
    const QString pieces[] = {
            u"吾輩は猫である。"_s,
            u"名前はまだ無い。"_s,
            u"どこで生れたかとんと見当がつかぬ。"_s,
            u"何でも薄暗いじめじめした所で"_s,
            u"ニャーニャー泣いていた事だけは記憶している。"_s,
            u"ｶﾀｶﾅ"_s,
            u"テキスト"_s,
            u"サヤリノ"_s,
            u"Qt 6.4.2"_s,
            u"2026年12月22日"_s,
            u"①②③"_s,
            u"「"_s,
            u"」"_s,
            u"、"_s,
            u"ABC abc 123"_s,
            u" "_s,
            u"＼～"_s,
            u"纊ⅰ"_s,
    };
    std::vector<qsizetype> sizes;
    for (const QString &piece : pieces)
        sizes.push_back(runtime::cp932::encode(piece.toUtf8()).size());
    std::mt19937 generator(932);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(2, 9);
    QString text;
    text.reserve(bytes);
    qsizetype written = 0;
    while (written < bytes) {
        for (int n = length(generator); n > 0; --n) {
            const size_t i = pick(generator);
            text += pieces[i];
            written += sizes[i];
        }
        text += u"\r\n"_s;
        written += 2;
    }
    return text;
}

// Plain iconv(3) over the whole input in one call, into room made beforehand.
void iconvOnce(const char *to, const char *from, const char *input, size_t size, char *output,
               size_t room)
{
    const iconv_t cd = iconv_open(to, from);
    char *in = const_cast<char *>(input);
    char *out = output;
    size_t inLeft = size;
    size_t outLeft = room;
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
        std::fprintf(stderr, "iconv failed: %s\n", std::strerror(errno));
    iconv_close(cd);
    benchmark::DoNotOptimize(output);
}

using Clock = std::chrono::steady_clock;

// Registers a benchmark that runs body once an iteration and records the mean seconds; with a
// baseline, its speed against it, as `counter`.
void add(const std::string &name, qsizetype bytes, double *seconds, const double *baseline,
         std::function<void()> body, const char *counter = "vs_iconv")
{
    benchmark::RegisterBenchmark(
            name.c_str(),
            [=](benchmark::State &state) {
                double total = 0;
                for (auto _ : state) {
                    const auto start = Clock::now();
                    body();
                    total += std::chrono::duration<double>(Clock::now() - start).count();
                }
                const double mean = total / double(state.iterations());
                if (seconds)
                    *seconds = mean;
                if (baseline && *baseline > 0)
                    state.counters[counter] = std::string(counter) == "vs_ascii" ? mean / *baseline
                                                                                 : *baseline / mean;
                state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
            })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

} // namespace

int main(int argc, char **argv)
{
    qsizetype mib = 64;
    qsizetype kindMib = 16;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mib=", 11) == 0)
            mib = std::atoll(argv[i] + 11);
        else if (std::strncmp(argv[i], "--kind-mib=", 11) == 0)
            kindMib = std::atoll(argv[i] + 11);
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    const QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(u"corpus.txt"_s);
    const QString savePath = dir.filePath(u"saved.txt"_s);
    const QByteArray bytes = runtime::cp932::encode(japaneseLines(mib << 20).toUtf8());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    // The text as Open leaves it in the text area, for Save.
    const runtime::Utf8Text savedText = test_support::openWhole(path).text;
    const auto size = size_t(bytes.size());
    std::fprintf(stderr, "corpus: %lld bytes, %lld bytes of UTF-8, %s\n",
                 static_cast<long long>(bytes.size()), static_cast<long long>(savedText.size()),
                 qPrintable(QDir::toNativeSeparators(path)));

    std::vector<char> decodedUtf8(size * 4);
    std::vector<char> encoded(size_t(savedText.size()));
    double iconvUtf8Decode = 0;
    double iconvUtf8Encode = 0;
    const qsizetype n = bytes.size();
    add("iconv/decode to UTF-8", n, &iconvUtf8Decode, nullptr, [&] {
        iconvOnce("UTF-8", "CP932", bytes.constData(), size, decodedUtf8.data(),
                  decodedUtf8.size());
    });
    add("cp932::decode", n, nullptr, &iconvUtf8Decode,
        [&] { benchmark::DoNotOptimize(test_support::decoded(bytes)); });
    add("text_file::open (read + decode)", n, nullptr, &iconvUtf8Decode,
        [&] { benchmark::DoNotOptimize(test_support::openWhole(path)); });
    add("iconv/encode from UTF-8", n, &iconvUtf8Encode, nullptr, [&] {
        iconvOnce("CP932", "UTF-8", savedText.bytes().constData(), size_t(savedText.size()),
                  encoded.data(), encoded.size());
    });
    add("cp932::encode", n, nullptr, &iconvUtf8Encode,
        [&] { benchmark::DoNotOptimize(runtime::cp932::encode(savedText.view())); });
    add("text_file::write (encode + write)", n, nullptr, &iconvUtf8Encode,
        [&] { text_file::write(savePath, savedText); });

    // Each kind of byte, decoded as Open does and encoded back, against ASCII.
    struct Kind
    {
        QByteArray bytes;
        runtime::Utf8Text text;
    };
    static std::vector<Kind> kinds;
    static double asciiDecode = 0;
    static double asciiEncode = 0;
    for (const bench::ByteKind kind : bench::byteKinds) {
        QByteArray kindBytes = bench::bytesOfKind(kind, kindMib << 20);
        runtime::Utf8Text kindText =
                test_support::decoded(kindBytes, runtime::cp932::LineEnds::Opened);
        kinds.push_back({std::move(kindBytes), std::move(kindText)});
    }
    for (size_t k = 0; k < kinds.size(); ++k) {
        const bool ascii = bench::byteKinds[k] == bench::ByteKind::Ascii;
        const std::string name = bench::nameOf(bench::byteKinds[k]);
        add(
                "decode " + name, kinds[k].bytes.size(), ascii ? &asciiDecode : nullptr,
                ascii ? nullptr : &asciiDecode,
                [k] {
                    benchmark::DoNotOptimize(test_support::decoded(
                            kinds[k].bytes, runtime::cp932::LineEnds::Opened));
                },
                "vs_ascii");
        add(
                "encode " + name, kinds[k].bytes.size(), ascii ? &asciiEncode : nullptr,
                ascii ? nullptr : &asciiEncode,
                [k] { benchmark::DoNotOptimize(runtime::cp932::encode(kinds[k].text.view())); },
                "vs_ascii");
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
