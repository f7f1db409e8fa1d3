-- The change history that the database server keeps of the program's tables, whichever client
-- changes them (Kavenor, psql, a restore).
--
-- Statement triggers on each watched table collect the rows a statement removed and added into a
-- pending area, keyed by the transaction. At commit a deferred constraint trigger on that area
-- seals one entry per table with the net change: rows removed and added again unchanged cancel
-- out, counted as multisets. A transaction that is rolled back or killed takes its pending rows
-- with it, so it leaves nothing. A transaction that declares itself a restore (the setting
-- kavenor.note, holding the backup file's name) is recorded with the counts of rows before and
-- after, not with its rows.
--
-- Every entry carries a SHA-256 hash over its content in a fixed text form and the previous
-- entry's hash; a one-row chain head, locked while an entry is sealed, orders concurrent commits
-- into one chain. The text form: for each of entry number, time as UTC epoch microseconds,
-- login, operator, table, kind, note, rows before, rows after, removed rows and added rows (the
-- text of their jsonb) and the previous hash, its length in UTF-8 bytes, a colon and the text;
-- a missing value counts as empty. The program recomputes it to check the chain.
--
-- @schema@ stands for the schema of the program's tables, put in (quoted) by the program before
-- the text is sent. Every statement can run again on an installed database.

CREATE SCHEMA IF NOT EXISTS kavenor_history;
REVOKE ALL ON SCHEMA kavenor_history FROM PUBLIC;

-- Lives only until its transaction commits; nothing in it survives a crash that it would need to.
CREATE UNLOGGED TABLE IF NOT EXISTS kavenor_history.pending (
    xact xid8 NOT NULL,
    relid oid NOT NULL,
    removed text[],
    added text[],
    removed_count bigint NOT NULL DEFAULT 0,
    added_count bigint NOT NULL DEFAULT 0,
    counted_only boolean NOT NULL DEFAULT false,
    emptied boolean NOT NULL DEFAULT false
);
-- Written once and read once: compressing the rows would cost more than it saves.
ALTER TABLE kavenor_history.pending ALTER COLUMN removed SET STORAGE EXTERNAL,
                                    ALTER COLUMN added SET STORAGE EXTERNAL;
CREATE INDEX IF NOT EXISTS pending_xact ON kavenor_history.pending (xact);

CREATE TABLE IF NOT EXISTS kavenor_history.chain_head (
    one boolean PRIMARY KEY DEFAULT true CHECK (one),
    last_entry bigint NOT NULL,
    last_hash text NOT NULL
);
INSERT INTO kavenor_history.chain_head VALUES (true, 0, '') ON CONFLICT DO NOTHING;

-- The tables whose changes have been recorded at some time: one of them found without its
-- triggers later was switched off, not just made.
CREATE TABLE IF NOT EXISTS kavenor_history.watched (
    table_name text PRIMARY KEY
);

CREATE TABLE IF NOT EXISTS @schema@."Change History" (
    "Entry" bigint NOT NULL,
    "When" timestamp with time zone NOT NULL,
    "Login" text NOT NULL,
    "Operator" text NOT NULL,
    "Table" text NOT NULL,
    "Kind" text NOT NULL,
    "Note" text NOT NULL,
    "Rows Before" bigint,
    "Rows After" bigint,
    "Removed" jsonb NOT NULL,
    "Added" jsonb NOT NULL,
    "Hash" text NOT NULL
);

-- A table of that name made by someone else would make every sealed change fail.
DO $$
DECLARE
    found text;
BEGIN
    SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY attnum)
      INTO found
      FROM pg_attribute
     WHERE attrelid = '@schema@."Change History"'::regclass AND attnum > 0 AND NOT attisdropped;
    IF found IS DISTINCT FROM 'Entry bigint, When timestamp with time zone, Login text, Operator text, '
                              'Table text, Kind text, Note text, Rows Before bigint, Rows After bigint, '
                              'Removed jsonb, Added jsonb, Hash text' THEN
        RAISE EXCEPTION 'The table "Change History" exists with other columns than the change history has: %',
            found USING ERRCODE = 'duplicate_table';
    END IF;
END $$;

CREATE OR REPLACE FUNCTION kavenor_history.entry_text(VARIADIC fields text[]) RETURNS text
    LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp
AS $$
    SELECT string_agg(octet_length(coalesce(f, ''))::text || ':' || coalesce(f, ''), '' ORDER BY n)
      FROM unnest(fields) WITH ORDINALITY AS u(f, n)
$$;

-- The rows of one statement, through its transition tables removed_rows and added_rows.
CREATE OR REPLACE FUNCTION kavenor_history.collect() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    counted_only boolean := coalesce(current_setting('kavenor.note', true), '') <> '';
BEGIN
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
        IF counted_only THEN
            INSERT INTO kavenor_history.pending (xact, relid, removed_count, counted_only)
            SELECT pg_current_xact_id(), TG_RELID, count(*), true FROM removed_rows HAVING count(*) > 0;
        ELSE
            INSERT INTO kavenor_history.pending (xact, relid, removed, removed_count)
            SELECT pg_current_xact_id(), TG_RELID, array_agg(r::text), count(*)
              FROM removed_rows AS r HAVING count(*) > 0;
        END IF;
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        IF counted_only THEN
            INSERT INTO kavenor_history.pending (xact, relid, added_count, counted_only)
            SELECT pg_current_xact_id(), TG_RELID, count(*), true FROM added_rows HAVING count(*) > 0;
        ELSE
            INSERT INTO kavenor_history.pending (xact, relid, added, added_count)
            SELECT pg_current_xact_id(), TG_RELID, array_agg(a::text), count(*)
              FROM added_rows AS a HAVING count(*) > 0;
        END IF;
    END IF;
    RETURN NULL;
END
$$;

-- A TRUNCATE empties the table without transition tables: its rows are taken before it runs.
CREATE OR REPLACE FUNCTION kavenor_history.collect_emptied() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF coalesce(current_setting('kavenor.note', true), '') <> '' THEN
        EXECUTE format('INSERT INTO kavenor_history.pending (xact, relid, removed_count, counted_only, emptied) '
                       'SELECT pg_current_xact_id(), $1, count(*), true, true FROM %s HAVING count(*) > 0',
                       TG_RELID::regclass) USING TG_RELID;
    ELSE
        EXECUTE format('INSERT INTO kavenor_history.pending (xact, relid, removed, removed_count, emptied) '
                       'SELECT pg_current_xact_id(), $1, array_agg(t::text), count(*), true '
                       'FROM %s AS t HAVING count(*) > 0',
                       TG_RELID::regclass) USING TG_RELID;
    END IF;
    RETURN NULL;
END
$$;

-- The rows of table, given as the server writes rows out, as jsonb objects by column name. Rows
-- taken before the table's columns changed in the same transaction no longer read as its rows:
-- they are kept as that text.
CREATE OR REPLACE FUNCTION kavenor_history.rows_of(relid oid, row_texts text[]) RETURNS jsonb
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    result jsonb;
BEGIN
    IF cardinality(row_texts) = 0 THEN
        RETURN '[]';
    END IF;
    BEGIN
        EXECUTE format('SELECT jsonb_agg(to_jsonb(u.t::%s) ORDER BY u.n) FROM unnest($1) WITH ORDINALITY AS u(t, n)',
                       (SELECT reltype FROM pg_class WHERE oid = relid)::regtype)
           INTO result USING row_texts;
    EXCEPTION WHEN data_exception THEN
        SELECT jsonb_agg(to_jsonb(u.t) ORDER BY u.n) INTO result FROM unnest(row_texts) WITH ORDINALITY AS u(t, n);
    END;
    RETURN result;
END
$$;

-- Runs at commit, once for each pending row; the first run seals everything pending for the
-- transaction and the others find nothing left.
CREATE OR REPLACE FUNCTION kavenor_history.seal() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    x xid8 := pg_current_xact_id();
    note text := coalesce(current_setting('kavenor.note', true), '');
    operator text := coalesce(current_setting('application_name', true), '');
    sealed_at timestamp with time zone;
    t record;
    head record;
    table_name text;
    kind text;
    removed_texts text[];
    added_texts text[];
    removed jsonb;
    added jsonb;
    rows_before bigint;
    rows_after bigint;
    entry bigint;
    hash text;
BEGIN
    FOR t IN SELECT p.relid, bool_or(p.counted_only) AS counted_only, bool_or(p.emptied) AS emptied,
                    sum(p.removed_count) AS removed_count, sum(p.added_count) AS added_count
               FROM kavenor_history.pending AS p
              WHERE p.xact = x
              GROUP BY p.relid
              ORDER BY p.relid::regclass::text
    LOOP
        SELECT c.relname INTO table_name FROM pg_class AS c WHERE c.oid = t.relid;
        rows_before := NULL;
        rows_after := NULL;
        IF t.counted_only THEN
            kind := 'Restore';
            removed := '[]';
            added := '[]';
            BEGIN
                EXECUTE format('SELECT count(*) FROM %s', t.relid::regclass) INTO rows_after;
                rows_before := rows_after - t.added_count + t.removed_count;
            EXCEPTION WHEN insufficient_privilege THEN
                -- The counts stay unknown; the restore is still recorded.
                rows_after := NULL;
            END;
        ELSE
            kind := CASE WHEN t.emptied THEN 'Emptied' ELSE 'Change' END;
            -- Rows are compared as the server writes them out: equal rows give equal text. Each
            -- row removed counts one up, each row added one down; what is left is the net change.
            SELECT coalesce(array_agg(g.row_text ORDER BY g.row_text) FILTER (WHERE g.d > 0), '{}'),
                   coalesce(array_agg(g.row_text ORDER BY g.row_text) FILTER (WHERE g.d < 0), '{}')
              INTO removed_texts, added_texts
              FROM (SELECT u.e COLLATE "C" AS row_text, sum(u.s) AS d
                      FROM (SELECT unnest(p.removed) AS e, 1 AS s
                              FROM kavenor_history.pending AS p WHERE p.xact = x AND p.relid = t.relid
                            UNION ALL
                            SELECT unnest(p.added), -1
                              FROM kavenor_history.pending AS p WHERE p.xact = x AND p.relid = t.relid) AS u
                     GROUP BY 1) AS g,
                   generate_series(1, abs(g.d))
             WHERE g.d <> 0;
            CONTINUE WHEN cardinality(removed_texts) = 0 AND cardinality(added_texts) = 0;
            removed := kavenor_history.rows_of(t.relid, removed_texts);
            added := kavenor_history.rows_of(t.relid, added_texts);
        END IF;

        IF head IS NULL THEN
            INSERT INTO kavenor_history.chain_head VALUES (true, 0, '') ON CONFLICT DO NOTHING;
            SELECT * INTO head FROM kavenor_history.chain_head FOR UPDATE;
            -- One time for every entry of the commit, taken once the chain is ours, so that the
            -- chain's order is the order of time.
            sealed_at := clock_timestamp();
        END IF;
        entry := head.last_entry + 1;
        hash := encode(sha256(convert_to(kavenor_history.entry_text(
                    entry::text,
                    (extract(epoch FROM sealed_at) * 1000000)::bigint::text,
                    session_user::text, operator, table_name, kind, note,
                    rows_before::text, rows_after::text, removed::text, added::text,
                    head.last_hash), 'UTF8')), 'hex');
        INSERT INTO @schema@."Change History"
            VALUES (entry, sealed_at, session_user, operator, table_name, kind, note, rows_before,
                    rows_after, removed, added, hash);
        UPDATE kavenor_history.chain_head SET last_entry = entry, last_hash = hash;
        head.last_entry := entry;
        head.last_hash := hash;
    END LOOP;
    DELETE FROM kavenor_history.pending WHERE xact = x;
    RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS seal ON kavenor_history.pending;
CREATE CONSTRAINT TRIGGER seal AFTER INSERT ON kavenor_history.pending
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kavenor_history.seal();

-- Entries come only from the seal; changing or removing one needs its triggers switched off
-- first, which only the tables' owner (or a superuser) can do.
CREATE OR REPLACE FUNCTION kavenor_history.guard() RETURNS trigger
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF TG_OP = 'INSERT' AND pg_trigger_depth() > 1 THEN
        RETURN NEW;
    END IF;
    RAISE EXCEPTION 'The change history is written by the database server alone: its entries cannot be added, changed or removed.'
        USING ERRCODE = 'insufficient_privilege';
END
$$;
CREATE OR REPLACE TRIGGER guard BEFORE INSERT OR UPDATE OR DELETE ON @schema@."Change History"
    FOR EACH ROW EXECUTE FUNCTION kavenor_history.guard();
CREATE OR REPLACE TRIGGER guard_emptied BEFORE TRUNCATE ON @schema@."Change History"
    FOR EACH STATEMENT EXECUTE FUNCTION kavenor_history.guard();

-- Records the changes of table from now on. Runs as its caller, who must own the table.
CREATE OR REPLACE FUNCTION kavenor_history.watch(watched_table regclass) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    EXECUTE format('CREATE OR REPLACE TRIGGER kavenor_history_added AFTER INSERT ON %s '
                   'REFERENCING NEW TABLE AS added_rows FOR EACH STATEMENT '
                   'EXECUTE FUNCTION kavenor_history.collect()', watched_table);
    EXECUTE format('CREATE OR REPLACE TRIGGER kavenor_history_changed AFTER UPDATE ON %s '
                   'REFERENCING OLD TABLE AS removed_rows NEW TABLE AS added_rows FOR EACH STATEMENT '
                   'EXECUTE FUNCTION kavenor_history.collect()', watched_table);
    EXECUTE format('CREATE OR REPLACE TRIGGER kavenor_history_removed AFTER DELETE ON %s '
                   'REFERENCING OLD TABLE AS removed_rows FOR EACH STATEMENT '
                   'EXECUTE FUNCTION kavenor_history.collect()', watched_table);
    EXECUTE format('CREATE OR REPLACE TRIGGER kavenor_history_emptied BEFORE TRUNCATE ON %s '
                   'FOR EACH STATEMENT EXECUTE FUNCTION kavenor_history.collect_emptied()', watched_table);
    EXECUTE format('ALTER TABLE %s ENABLE TRIGGER kavenor_history_added, ENABLE TRIGGER kavenor_history_changed, '
                   'ENABLE TRIGGER kavenor_history_removed, ENABLE TRIGGER kavenor_history_emptied',
                   watched_table);
    INSERT INTO kavenor_history.watched
    SELECT relname FROM pg_class WHERE oid = watched_table
    ON CONFLICT DO NOTHING;
END
$$;
