#pragma once
// The rows of a query's result as the program sees them: either all held in memory, or a
// window over a scrollable cursor on the server, of which only the blocks in use are read and
// a bounded number kept. Rows the program inserts, changes or removes are kept beside the
// cursor's rows, so positions stay as the operator sees them.

#include "data/PackedRows.h"
#include "data/PgConnection.h"

#include <QString>

#include <map>
#include <vector>

class ResultRows {
public:
    // Blocks of a cursor kept in memory at most; older ones are read again when needed.
    static constexpr int CachedBlocks = 64;

    explicit ResultRows(PgConnection& connection) : m_connection(connection) {}

    // All rows in memory.
    void loadAll(std::vector<PgRow>&& rows);
    // A cursor declared WITH HOLD and SCROLL over total rows, read blockRows at a time; the
    // first block is given as it was read at open.
    void attachCursor(const QString& cursor, int total, int blockRows, std::vector<PgRow>&& firstBlock);
    void clear();

    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool onCursor() const { return !m_cursor.isEmpty(); }
    const QString& cursor() const { return m_cursor; }
    unsigned long long cursorGeneration() const { return m_generation; }

    // Reading a row of a cursor block not in memory fetches it; a connection renewed since the
    // cursor was declared gives PgSessionRenewedError.
    PgRow row(int at) const;
    PgValue value(int at, int column) const;

    void insert(int at, const PgRow& row);
    void append(const PgRow& row) { insert(m_size, row); }
    void replace(int at, const PgRow& row);
    void erase(int at);

    int cachedBlocks() const { return static_cast<int>(m_blocks.size()); }

private:
    // A run of rows: cursor positions [start, start + count), or rows of m_local.
    struct Segment {
        bool local;
        int start;
        int count;
    };
    struct Block {
        PackedRows rows;
        unsigned long long used = 0;
    };
    // Segment index and offset within it of a row.
    std::pair<size_t, int> locate(int at) const;
    void rebuildIndex();
    // Splits so that a segment starts at row at; returns that segment's index.
    size_t splitAt(int at);
    const Block& block(int index) const;

    PgConnection& m_connection;
    PackedRows m_memory; // all rows, when there is no cursor

    QString m_cursor;
    unsigned long long m_generation = 0;
    int m_blockRows = 0;
    int m_cursorTotal = 0;
    std::vector<Segment> m_segments;
    std::vector<int> m_starts; // first row of each segment
    PackedRows m_local;
    mutable std::map<int, Block> m_blocks;
    mutable unsigned long long m_clock = 0;
    int m_size = 0;
};
