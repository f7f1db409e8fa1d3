/*
 * Writes each row once into the last 1 MiB block and keeps only a block index and offset per row
 * in m_rows, so insert and erase move these references and never the bytes. A row is a varint
 * column count followed, per column, by a varint of length plus one and then the UTF-8 bytes; row
 * and value decode that layout again. Replaced and erased rows keep their bytes until clear drops
 * every block.
 */
#include "data/PackedRows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Lengths are written as base-128 varints of length + 1; 0 stands for null.
size_t putVarint(unsigned char* out, uint32_t v)
{
    size_t n = 0;
    // Seven bits per byte, low bits first, with the high bit set on every byte but the last: 300
    // is written as 0xAC 0x02.
    while (v >= 0x80) {
        out[n++] = static_cast<unsigned char>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<unsigned char>(v);
    return n;
}

uint32_t getVarint(const unsigned char*& p)
{
    uint32_t v = 0;
    int shift = 0;
    while (*p & 0x80) {
        v |= static_cast<uint32_t>(*p++ & 0x7f) << shift;
        shift += 7;
    }
    v |= static_cast<uint32_t>(*p++) << shift;
    return v;
}

} // namespace

void PackedRows::clear()
{
    m_blocks.clear();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_used = BlockSize;
}

PackedRows::Ref PackedRows::store(const PgRow& row)
{
    std::vector<QByteArray> texts;
    texts.reserve(row.size());
    // Five bytes is the most a 32-bit varint takes, so this bound is never less than what is
    // written.
    size_t bytes = 5; // the column count
    for (const PgValue& v : row) {
        texts.push_back(v ? v->toUtf8() : QByteArray());
        bytes += 5 + static_cast<size_t>(texts.back().size());
    }
    unsigned char* out;
    if (bytes > BlockSize - m_used || m_blocks.empty()) {
        // A row never straddles blocks; an oversized row gets a block of its own.
        m_blocks.emplace_back(new unsigned char[std::max(bytes, BlockSize)]);
        m_used = 0;
    }
    const Ref ref{static_cast<uint32_t>(m_blocks.size() - 1), static_cast<uint32_t>(m_used)};
    out = m_blocks.back().get() + m_used;
    size_t n = putVarint(out, static_cast<uint32_t>(row.size()));
    for (size_t c = 0; c < row.size(); ++c) {
        const QByteArray& t = texts[c];
        // A null is written as 0 and an empty text as 1, so the two stay apart.
        n += putVarint(out + n, row[c] ? static_cast<uint32_t>(t.size()) + 1 : 0);
        if (!t.isEmpty()) {
            std::memcpy(out + n, t.constData(), static_cast<size_t>(t.size()));
            n += static_cast<size_t>(t.size());
        }
    }
    // After an oversized row the block counts as full, so the next row starts a new block.
    m_used = bytes > BlockSize ? BlockSize : m_used + n;
    return ref;
}

void PackedRows::append(const PgRow& row)
{
    const Ref ref = store(row);
    m_rows.push_back(ref);
}

void PackedRows::insert(int at, const PgRow& row)
{
    const Ref ref = store(row);
    m_rows.insert(m_rows.begin() + at, ref);
}

void PackedRows::replace(int at, const PgRow& row)
{
    // The old bytes stay where they are; a changed row is written anew.
    m_rows.at(static_cast<size_t>(at)) = store(row);
}

void PackedRows::erase(int at)
{
    m_rows.erase(m_rows.begin() + at);
}

PgRow PackedRows::row(int at) const
{
    const Ref ref = m_rows.at(static_cast<size_t>(at));
    const unsigned char* p = m_blocks[ref.block].get() + ref.offset;
    const uint32_t columns = getVarint(p);
    PgRow out(columns);
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t len = getVarint(p);
        if (len > 0) {
            out[c] = QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(len - 1));
            p += len - 1;
        }
    }
    return out;
}

PgValue PackedRows::value(int at, int column) const
{
    const Ref ref = m_rows.at(static_cast<size_t>(at));
    const unsigned char* p = m_blocks[ref.block].get() + ref.offset;
    const uint32_t columns = getVarint(p);
    if (column < 0 || static_cast<uint32_t>(column) >= columns)
        throw std::out_of_range("column out of range");
    // The loop needs no end test: column was checked against the count, so it returns at that
    // column after skipping the bytes of each column before it.
    for (int c = 0;; ++c) {
        const uint32_t len = getVarint(p);
        if (c == column) {
            if (len == 0)
                return std::nullopt;
            return QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(len - 1));
        }
        if (len > 0)
            p += len - 1;
    }
}
