-- Tables of DIZAZ.mdb and of the backup template backup.mdb.
-- Text compares without regard to case, as the program's queries expect.
-- write_date holds "%Y-%m-%d %H:%M:%S" text, which sorts and compares as dates do.
PRAGMA journal_mode = DELETE;

CREATE TABLE IF NOT EXISTS userlist_tbl (
  list_seq     INTEGER,
  user_fname   TEXT COLLATE NOCASE,
  user_lname   TEXT COLLATE NOCASE,
  cfg_code     TEXT COLLATE NOCASE,
  phone_num    TEXT COLLATE NOCASE,
  call_subject TEXT COLLATE NOCASE,
  call_memo    TEXT COLLATE NOCASE,
  wave_name    TEXT COLLATE NOCASE,
  write_date   TEXT,
  rec_length   TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS userlist_seq ON userlist_tbl(list_seq);
-- Call lists and searches read newest first.
CREATE INDEX IF NOT EXISTS userlist_date ON userlist_tbl(write_date);
CREATE INDEX IF NOT EXISTS userlist_person
  ON userlist_tbl((ifnull(user_fname,'')||ifnull(user_lname,'')) COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS address_tbl (
  user_seq     INTEGER,
  user_fname   TEXT COLLATE NOCASE,
  user_lname   TEXT COLLATE NOCASE,
  user_tel     TEXT COLLATE NOCASE,
  user_mobile  TEXT COLLATE NOCASE,
  job_title    TEXT COLLATE NOCASE,
  user_email   TEXT COLLATE NOCASE,
  user_company TEXT COLLATE NOCASE,
  user_memo    TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS address_seq ON address_tbl(user_seq);
-- Contacts are looked up by their person key (imports, callers).
CREATE INDEX IF NOT EXISTS address_person
  ON address_tbl((ifnull(user_fname,'')||ifnull(user_lname,'')) COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS useridx_tbl (
  user_seq           INTEGER,
  user_tbl_name      TEXT COLLATE NOCASE,
  wave_dir           TEXT COLLATE NOCASE,
  db_dir             TEXT COLLATE NOCASE,
  backup_dir         TEXT COLLATE NOCASE,
  useridx_lastupdate TEXT
);

CREATE TABLE IF NOT EXISTS USERPRINT_TBL (
  list_seq     INTEGER,
  user_fname   TEXT COLLATE NOCASE,
  user_lname   TEXT COLLATE NOCASE,
  cfg_code     TEXT COLLATE NOCASE,
  phone_num    TEXT COLLATE NOCASE,
  call_subject TEXT COLLATE NOCASE,
  call_memo    TEXT COLLATE NOCASE,
  wave_name    TEXT COLLATE NOCASE,
  write_date   TEXT,
  rec_length   TEXT COLLATE NOCASE
);
