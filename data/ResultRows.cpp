/*
 * Holds a query's rows for access by row number, either all in memory or through a server cursor
 * read in blocks that are cached and dropped by least recent use. In cursor mode, the rows form a
 * list of segments, each a run of cursor positions or of rows kept in m_local. m_starts holds each
 * segment's first row number and m_size their total, and rebuildIndex recomputes both after each
 * change. Inserts and edits split segments with splitAt and add local rows, so cursor rows
 * themselves are never written. A block is fetched only while the connection keeps the generation
 * it had when the cursor was attached.
 */
#include "data/ResultRows.h"

#include <algorithm>

// Drops every row, block and segment; m_generation and m_clock are left as they are.
void ResultRows::clear()
{
    m_memory.clear();
    m_cursor.clear();
    m_segments.clear();
    m_starts.clear();
    m_local.clear();
    m_blocks.clear();
    m_size = 0;
    m_cursorTotal = 0;
}

void ResultRows::loadAll(std::vector<PgRow>&& rows)
{
    clear();
    m_memory.reserve(rows.size());
    for (const PgRow& row : rows)
        m_memory.append(row);
    m_size = m_memory.size();
}

// One segment covers cursor positions 0 to total-1, and firstBlock becomes cached block 0, so the
// first rows need no fetch. blockRows is kept at least 1 because positions are divided by it.
void ResultRows::attachCursor(const QString& cursor, int total, int blockRows,
                              std::vector<PgRow>&& firstBlock)
{
    clear();
    m_cursor = cursor;
    m_generation = m_connection.generation();
    m_blockRows = std::max(1, blockRows);
    m_cursorTotal = total;
    if (total > 0)
        m_segments.push_back({false, 0, total});
    rebuildIndex();
    Block& first = m_blocks[0];
    for (const PgRow& row : firstBlock)
        first.rows.append(row);
    first.used = ++m_clock;
}

// Recomputes each segment's first row number: segment counts 3, 1 and 5 give starts 0, 3 and 4 and
// a size of 9.
void ResultRows::rebuildIndex()
{
    m_starts.resize(m_segments.size());
    int at = 0;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        m_starts[i] = at;
        at += m_segments[i].count;
    }
    m_size = at;
}

// Finds the segment whose start is the last one not above at. With starts 0, 3 and 4, row 3 lies
// in segment 1 at offset 0 and row 6 in segment 2 at offset 2. Requires 0 <= at < m_size.
std::pair<size_t, int> ResultRows::locate(int at) const
{
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), at);
    const size_t s = static_cast<size_t>(it - m_starts.begin()) - 1;
    return {s, at - m_starts[s]};
}

// Makes a segment begin at row at and returns its index. A cursor segment starting at 0 with 10
// rows, split at 4, becomes segments of 4 and 6 rows, the second starting at position 4, and the
// result is 1. At or past the end, it returns the segment count, so an insert there appends.
size_t ResultRows::splitAt(int at)
{
    if (at >= m_size)
        return m_segments.size();
    const auto [s, offset] = locate(at);
    if (offset == 0)
        return s;
    const Segment whole = m_segments[s];
    m_segments[s].count = offset;
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(s) + 1,
                      Segment{whole.local, whole.start + offset, whole.count - offset});
    rebuildIndex();
    return s + 1;
}

// Returns a cached block and marks it most recently used, or else fetches it. With CachedBlocks
// already cached, the least recently used one is dropped first. With 100 rows a block, block 2
// moves to position 200 and fetches positions 200 to 299.
const ResultRows::Block& ResultRows::block(int index) const
{
    const auto found = m_blocks.find(index);
    if (found != m_blocks.end()) {
        found->second.used = ++m_clock;
        return found->second;
    }
    // The cursor belongs to the session it was opened in, so a changed generation refuses the
    // fetch.
    if (m_connection.generation() != m_generation) {
        throw PgSessionRenewedError(QStringLiteral("The connection to the database server was renewed."),
                                    QStringLiteral("08006"));
    }
    // MOVE ABSOLUTE n stands on the n-th row, so the FETCH starts with the row after it.
    const PgResultSet result =
        m_connection.exec(QStringLiteral("MOVE ABSOLUTE %1 IN %2; FETCH FORWARD %3 FROM %2")
                              .arg(static_cast<long long>(index) * m_blockRows)
                              .arg(m_cursor)
                              .arg(m_blockRows),
                          StatementKind::Session);
    if (m_blocks.size() >= static_cast<size_t>(CachedBlocks)) {
        const auto oldest =
            std::min_element(m_blocks.begin(), m_blocks.end(),
                             [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        m_blocks.erase(oldest);
    }
    Block& fresh = m_blocks[index];
    for (const PgRow& row : result.rows)
        fresh.rows.append(row);
    fresh.used = ++m_clock;
    return fresh;
}

PgRow ResultRows::row(int at) const
{
    if (at < 0 || at >= m_size)
        return {};
    if (!onCursor())
        return m_memory.row(at);
    const auto [s, offset] = locate(at);
    const Segment& segment = m_segments[s];
    if (segment.local)
        return m_local.row(segment.start + offset);
    const int position = segment.start + offset;
    const Block& b = block(position / m_blockRows);
    const int inBlock = position % m_blockRows;
    // A cursor whose table shrank meanwhile has fewer rows than it counted at open.
    return inBlock < b.rows.size() ? b.rows.row(inBlock) : PgRow();
}

PgValue ResultRows::value(int at, int column) const
{
    if (!onCursor())
        return (at >= 0 && at < m_size) ? m_memory.value(at, column) : PgValue();
    const PgRow r = row(at);
    return column >= 0 && static_cast<size_t>(column) < r.size() ? r[static_cast<size_t>(column)] : PgValue();
}

// In cursor mode the row goes into m_local, and a one-row local segment is placed at its position;
// the cursor rows around it keep their positions.
void ResultRows::insert(int at, const PgRow& row)
{
    at = std::clamp(at, 0, m_size);
    if (!onCursor()) {
        if (at == m_size)
            m_memory.append(row);
        else
            m_memory.insert(at, row);
        m_size = m_memory.size();
        return;
    }
    const size_t s = splitAt(at);
    m_local.append(row);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(s),
                      Segment{true, m_local.size() - 1, 1});
    rebuildIndex();
}

void ResultRows::replace(int at, const PgRow& row)
{
    if (at < 0 || at >= m_size)
        return;
    if (!onCursor()) {
        m_memory.replace(at, row);
        return;
    }
    const auto [s, offset] = locate(at);
    if (m_segments[s].local) {
        m_local.replace(m_segments[s].start + offset, row);
        return;
    }
    // A cursor row cannot be changed in place, so it is erased and the new row is inserted at the
    // same place as a local row.
    erase(at);
    insert(at, row);
}

void ResultRows::erase(int at)
{
    if (at < 0 || at >= m_size)
        return;
    if (!onCursor()) {
        m_memory.erase(at);
        m_size = m_memory.size();
        return;
    }
    // The split makes the row the first of its segment, which is then shortened from the front to
    // drop it.
    const size_t s = splitAt(at);
    if (--m_segments[s].count == 0)
        m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(s));
    else
        ++m_segments[s].start;
    rebuildIndex();
}
