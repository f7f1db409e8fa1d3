#pragma once
// Rows of a result kept packed in large memory blocks: each value as its UTF-8 bytes behind
// a short length prefix. An attendance view of 800,000 rows then costs about as much memory
// as its text, where one string object per value would cost several times that.

#include "data/PgConnection.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

class PackedRows {
public:
    int size() const { return static_cast<int>(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    void clear();
    void reserve(size_t rows) { m_rows.reserve(rows); }

    void append(const PgRow& row);
    void insert(int at, const PgRow& row);
    void replace(int at, const PgRow& row);
    void erase(int at);

    PgRow row(int at) const;
    PgValue value(int at, int column) const;

private:
    struct Ref {
        uint32_t block;
        uint32_t offset;
    };
    Ref store(const PgRow& row);
    const unsigned char* find(int at, int column, uint32_t* length, bool* null) const;

    static constexpr size_t BlockSize = 1 << 20;
    std::vector<std::unique_ptr<unsigned char[]>> m_blocks;
    size_t m_used = BlockSize; // bytes used in the last block
    std::vector<Ref> m_rows;
};
