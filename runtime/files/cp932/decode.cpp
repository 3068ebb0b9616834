#include "codepage932.h"

#include "runtime/files/pieces.h"
#include "tables.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace runtime::cp932 {
namespace {

// The decoding of one piece into out, which has room for exactly its text.
void decodePiece(const unsigned char *data, const Survey::Piece &piece, bool opened, char *out,
                 const Tables &t)
{
    const qsizetype end = piece.end;
    const auto put = [&out](Packed p) {
        const unsigned length = lengthOf(p);
        out[0] = char(p);
        if (length > 1)
            out[1] = char(p >> 8);
        if (length > 2)
            out[2] = char(p >> 16);
        out += length;
    };
    for (qsizetype i = piece.begin; i < end;) {
        if (end - i >= 8 && plainAscii(data + i)) {
            std::memcpy(out, data + i, 8);
            out += 8;
            i += 8;
            continue;
        }
        const unsigned b = data[i];
        if (b < 0x80) {
            *out++ = char(b);
            if (opened && b == '\r' && (i + 1 == end || data[i + 1] != '\n'))
                *out++ = '\n';
            ++i;
            continue;
        }
        if (const Packed p = t.single[b]; p != 0) {
            put(p);
            ++i;
            continue;
        }
        if (i + 1 < end) {
            if (const Packed p = t.pairs[size_t(b - 0x80) * 256 + data[i + 1]]; p != 0) {
                put(p);
                i += 2;
                continue;
            }
        }
        writeKeptByte(static_cast<unsigned char>(b), out);
        out += 4;
        ++i;
    }
}

// A piece, and where its text begins in the text of the pieces decoded with it.
struct PieceAt
{
    const Survey::Piece *piece;
    qsizetype offset;
};

// Pieces [first, last) one after the other; returns the size of their text.
qsizetype layOut(const std::vector<Survey::Piece> &pieces, size_t first, size_t last,
                 std::vector<PieceAt> &laidOut)
{
    laidOut.clear();
    qsizetype size = 0;
    for (size_t i = first; i < last; ++i) {
        laidOut.push_back({&pieces[i], size});
        size += pieces[i].textBytes;
    }
    return size;
}

// Starts decoding each piece laid out into its place in out, over the cores.
void startDecoding(std::optional<pieces::PieceRun> &run, std::vector<PieceAt> &laidOut,
                   QByteArrayView bytes, LineEnds lineEnds, char *out)
{
    const Tables &t = Tables::instance();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const bool opened = lineEnds == LineEnds::Opened;
    run.emplace(laidOut, [data, opened, out, &t](const PieceAt &at) {
        decodePiece(data, *at.piece, opened, out + at.offset, t);
    });
}

void appendLineEnd(char *out)
{
    out[0] = '\r';
    out[1] = '\n';
}

} // namespace

// A batch of a survey's pieces, decoded over the cores, each piece into its place in the room.
struct Decoding::Batch
{
    std::vector<PieceAt> laidOut;
    QByteArray room;
    qsizetype size = 0;                  // of the batch's text
    size_t end = 0;                      // the piece after its last
    std::optional<pieces::PieceRun> run; // last, so that it goes first, waiting for its tasks
};

Decoding::Decoding(QByteArrayView bytes, const Survey &survey)
    : m_bytes(bytes), m_survey(survey) { }

// Here, where a batch is known.
Decoding::~Decoding() = default;

std::unique_ptr<Decoding::Batch> Decoding::start(size_t first, std::unique_ptr<Batch> batch)
{
    const std::vector<Survey::Piece> &all = m_survey.m_pieces;
    if (first >= all.size())
        return nullptr;
    if (!batch)
        batch = std::make_unique<Batch>();
    batch->end = std::min(all.size(), first + size_t(pieces::batchSize()));
    const qsizetype size = layOut(all, first, batch->end, batch->laidOut);
    const bool last = batch->end == all.size();
    batch->size = size + (last && m_survey.m_addsLineEnd ? 2 : 0);
    // The room of the batch before the last, no longer in use and already in memory, unless this
    // one needs more.
    if (batch->room.size() < batch->size)
        batch->room = QByteArray(batch->size, Qt::Uninitialized);
    if (batch->size > size)
        appendLineEnd(batch->room.data() + size);
    startDecoding(batch->run, batch->laidOut, m_bytes, m_survey.m_lineEnds, batch->room.data());
    return batch;
}

Utf8Text Decoding::next()
{
    if (!m_out && !m_ahead)
        m_ahead = start(0, nullptr);
    if (!m_ahead)
        return {};
    // The batch decoded meanwhile is handed out, and the next one is decoded while the caller
    // uses it, in the room of the one handed out before.
    m_ahead->run->finish();
    std::swap(m_ahead, m_out);
    m_ahead = start(m_out->end, std::move(m_ahead));
    m_decoded = m_survey.m_pieces[m_out->end - 1].end;
    return Utf8Text(QByteArray::fromRawData(m_out->room.constData(), m_out->size));
}

Utf8Text decode(QByteArrayView bytes, const Survey &survey)
{
    if (survey.textBytes() == 0)
        return {};
    QByteArray text(survey.textBytes(), Qt::Uninitialized);
    std::vector<PieceAt> laidOut;
    const qsizetype size = layOut(survey.m_pieces, 0, survey.m_pieces.size(), laidOut);
    if (survey.m_addsLineEnd)
        appendLineEnd(text.data() + size);
    std::optional<pieces::PieceRun> run;
    startDecoding(run, laidOut, bytes, survey.m_lineEnds, text.data());
    run->finish();
    return Utf8Text(std::move(text));
}

} // namespace runtime::cp932
