-- The standard benchmark data set: 2,000 members (Member No 10001 to 12000) in 20 training
-- groups, one in fifty on leave, a Status letter for one in ten; 400 training days from
-- 2024-01-01 with one Attendance row per member per day (800,000 rows): about one in five
-- "Not Present", the members on leave "On Leave", the rest spread over six groups with venues.
-- The tables are the program's own, created here when the database does not have them yet.
--
-- psql -v scale=N makes the same set with N times the members (Member No 10001 on, 400 * 2,000 * N
-- attendance rows): each further two thousand repeat the names of the first with their number
-- after the surname ("Adams 2"), so every name pair stays distinct.

\if :{?scale}
\else
\set scale 1
\endif

CREATE TABLE IF NOT EXISTS "Names"("Name" character varying(30),"Given Name" character varying(25),"Member No" character varying(10),"Training Group" character varying(25),"On Leave" character varying(1),"Status" character varying(10));
CREATE TABLE IF NOT EXISTS "Attendance"("Date" character varying(8),"Name" character varying(30),"Given Name" character varying(25),"Member No" character varying(10),"Group" character varying(200),"Competent" character varying(1),"Role" character varying(5),"Non Scheduled" character varying(1),"Venue" character varying(50));
CREATE TABLE IF NOT EXISTS "Qualifications"("Name" character varying(30),"Given Name" character varying(25),"Member No" character varying(10),"Qualification" character varying(100),"Assessor" character varying(30),"Date Assessed" character varying(8),"Competent" character varying(1),"Notes" text,"Attended" character varying(1),"Certificate Received" character varying(8),"Confirmed in RMS" character varying(1));
CREATE TABLE IF NOT EXISTS "Combo Boxes"("Type" Character varying(25),"Data" character varying(200));

TRUNCATE "Names", "Attendance";

-- Member i (0 to 1999 in the standard set): 50 surnames times 40 given names, so every name pair
-- of a two thousand is distinct.
INSERT INTO "Names"
SELECT (ARRAY['Adams','Baker','Brown','Clarke','Cole','Davies','Dunn','Evans','Fisher','Foster',
              'Grant','Green','Hall','Harris','Hughes','Hunt','James','Jones','King','Knight',
              'Lane','Lewis','Marsh','Mason','Miller','Moore','Morgan','Nash','Owen','Parker',
              'Price','Reed','Rees','Rhodes','Rose','Shaw','Smith','Stone','Taylor','Turner',
              'Walker','Ward','Watts','West','White','Wilson','Wood','Wright','Young','Øvergaard']
       )[1 + i % 50] || CASE WHEN i >= 2000 THEN ' ' || (1 + i / 2000) ELSE '' END,
       (ARRAY['Aaron','Alice','Amy','Ben','Beth','Carl','Chloe','Dan','Dora','Ed',
              'Ella','Finn','Gail','Greg','Hana','Ian','Ivy','Jack','Jane','Kim',
              'Leo','Lily','Max','Mia','Ned','Nora','Olly','Pam','Ray','Rose',
              'Sam','Sara','Ted','Tess','Uma','Vic','Will','Xena','Yves','Élise']
       )[1 + (i / 50) % 40],
       (10001 + i)::text,
       'Training Group ' || lpad((1 + i % 20)::text, 2, '0'),
       CASE WHEN i % 50 = 7 THEN 'Y' ELSE '' END,
       CASE WHEN i % 10 = 3 THEN (ARRAY['T','A','S'])[1 + (i / 10) % 3] END
FROM generate_series(0, 2000 * :scale - 1) AS i;

INSERT INTO "Attendance"
SELECT to_char(date '2024-01-01' + d, 'YYYYMMDD'),
       n."Name",
       n."Given Name",
       n."Member No",
       CASE WHEN n."On Leave" <> '' THEN 'On Leave'
            WHEN (m * 31 + d * 17) % 5 = 0 THEN 'Not Present'
            ELSE (ARRAY['Rescue','First Aid','Navigation','Radio','Rope Work','Driving'])[1 + (m + d) % 6]
       END,
       CASE WHEN n."On Leave" <> '' OR (m * 31 + d * 17) % 5 = 0 THEN ''
            WHEN (m + d) % 3 = 0 THEN 'N' ELSE 'Y' END,
       CASE WHEN n."On Leave" = '' AND (m * 31 + d * 17) % 5 <> 0 AND n."Status" IS NOT NULL
            THEN n."Status" ELSE '' END,
       NULL,
       CASE WHEN n."On Leave" <> '' OR (m * 31 + d * 17) % 5 = 0 THEN ''
            ELSE (ARRAY['Main Hall','North Shed','Training Ground','River Base','Depot','Field Station'])[1 + (m + d) % 6]
       END
FROM generate_series(0, 399) AS d
CROSS JOIN (SELECT *, "Member No"::int - 10001 AS m FROM "Names") AS n
ORDER BY d, m;

-- The indexes the program's start creates on a database that lacks them.
CREATE INDEX IF NOT EXISTS "Attendance Date" ON "Attendance" ("Date");
CREATE INDEX IF NOT EXISTS "Attendance Member" ON "Attendance" ("Member No", "Date");

ANALYZE "Names";
ANALYZE "Attendance";
