PRAGMA user_version = 16;
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE project (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    source TEXT NOT NULL,
    active_master INTEGER NOT NULL DEFAULT 0,
    cue_seconds REAL NOT NULL DEFAULT 0,
    view_from REAL NOT NULL DEFAULT 0,
    view_to REAL NOT NULL DEFAULT 1
, wishes_kept INTEGER NOT NULL DEFAULT 0 CHECK (wishes_kept IN (0, 1)), created_ms INTEGER NOT NULL DEFAULT 0, opened_ms INTEGER NOT NULL DEFAULT 0, original_hidden INTEGER NOT NULL DEFAULT 0 CHECK (original_hidden IN (0, 1)), original_wave INTEGER NOT NULL DEFAULT 1 CHECK (original_wave IN (0, 1)), match_loudness INTEGER NOT NULL DEFAULT 1 CHECK (match_loudness IN (0, 1)), gr_place TEXT NOT NULL DEFAULT 'off' CHECK (gr_place IN ('off', 'inBlocks', 'lane')), delta_place TEXT NOT NULL DEFAULT 'off' CHECK (delta_place IN ('off', 'inBlocks', 'lane')), lanes_on_original TEXT NOT NULL DEFAULT 'empty' CHECK (lanes_on_original IN ('empty', 'lastMaster')), chosen_master INTEGER NOT NULL DEFAULT 0 CHECK (chosen_master >= 0), gr_scale_db INTEGER NOT NULL DEFAULT 0 CHECK (gr_scale_db >= 0), least_height INTEGER NOT NULL DEFAULT 66 CHECK (least_height BETWEEN 60 AND 600), fixed_height INTEGER NOT NULL DEFAULT 0 CHECK (fixed_height IN (0, 1)), drawer_open INTEGER NOT NULL DEFAULT 1 CHECK (drawer_open IN (0, 1)), on_switch TEXT NOT NULL DEFAULT 'follow' CHECK (on_switch IN ('follow', 'cue')), pre_roll_seconds INTEGER NOT NULL DEFAULT 0 CHECK (pre_roll_seconds BETWEEN 0 AND 15), clipped_consent INTEGER NOT NULL DEFAULT 0 CHECK (clipped_consent IN (0, 1)), warm INTEGER NOT NULL DEFAULT 0 CHECK (warm IN (0, 1)), own_lufs REAL CHECK (own_lufs BETWEEN -40 AND 0), own_dbtp REAL CHECK (own_dbtp BETWEEN -20 AND 0)) STRICT;
INSERT INTO project VALUES(1,'/Volumes/Mixes/Track 1.wav',2,12.5,0.25,0.75,1,1700000000000,1700000500000,1,0,0,'lane','inBlocks','lastMaster',2,12,120,1,0,'cue',3,1,1,-12.5,-1.0);
CREATE TABLE masters (
    number INTEGER PRIMARY KEY,
    target_key TEXT NOT NULL,
    target_name TEXT NOT NULL,
    file_name TEXT NOT NULL UNIQUE,
    hidden INTEGER NOT NULL DEFAULT 0 CHECK (hidden IN (0, 1)),
    wave INTEGER NOT NULL DEFAULT 1 CHECK (wave IN (0, 1)),
    has_facts INTEGER NOT NULL DEFAULT 0 CHECK (has_facts IN (0, 1)),
    target_lufs REAL,
    ceiling_dbtp REAL,
    sample_rate REAL,
    bit_depth INTEGER,
    integrated_lufs REAL,
    true_peak_dbtp REAL,
    lra_lu REAL,
    plr_db REAL,
    gain_applied_db REAL,
    devices_used INTEGER,
    devices_offered INTEGER,
    settled INTEGER NOT NULL DEFAULT 0 CHECK (settled IN (0, 1)),
    damage INTEGER CHECK (damage BETWEEN 1 AND 5), regrown_peaks_db REAL CHECK (regrown_peaks_db >= 0), damage_odg REAL, damage_audible_share REAL CHECK (damage_audible_share BETWEEN 0 AND 1), warm INTEGER NOT NULL DEFAULT 0 CHECK (warm IN (0, 1)), own_lufs REAL CHECK (own_lufs BETWEEN -40 AND 0), own_dbtp REAL CHECK (own_dbtp BETWEEN -20 AND 0), rule4_drive_db REAL, rule4_start_lufs REAL, rule4_ceiling_lufs REAL, rule4_fixed_drive INTEGER NOT NULL DEFAULT 0 CHECK (rule4_fixed_drive IN (0, 1)), fit_of INTEGER CHECK (fit_of >= 1)) STRICT;
INSERT INTO masters VALUES(1,'spotify','Spotify','#1 Spotify.wav',1,0,1,-14.0,-1.0,44100.0,24,-14.099999999999999645,-1.1999999999999999555,6.5,12.900000000000000355,3.25,4,6,1,2,0.4000000000000000222,-1.5,0.125,1,-13.0,-1.5,3.5,-16.25,-9.0,1,NULL);
INSERT INTO masters VALUES(2,'apple','Apple Music','#2 Apple Music.wav',0,1,0,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,0,NULL,NULL,NULL,NULL,0,NULL,NULL,NULL,NULL,NULL,0,NULL);
INSERT INTO masters VALUES(3,'club','Club ''Loud''','#3 Club ''Loud''.wav',0,1,1,-8.0,-0.29999999999999998889,48000.0,16,-8.1999999999999992894,-0.4000000000000000222,3.0,8.0,9.5,6,6,1,5,0.0,-0.2000000000000000111,0.0,0,NULL,NULL,NULL,NULL,NULL,0,1);
CREATE TABLE readings (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('panel', 'damage')),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    help TEXT NOT NULL,
    PRIMARY KEY (master, kind, position)
) STRICT, WITHOUT ROWID;
INSERT INTO readings VALUES(1,'damage',1,'Damage','annoying','');
INSERT INTO readings VALUES(1,'panel',0,'Loudness','-14.1 LUFS','Integrated loudness');
INSERT INTO readings VALUES(1,'panel',1,'True peak','-1.2 dBTP','Ceiling: -1.00 dBTP');
CREATE TABLE log_lines (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    seconds REAL NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY (master, position)
) STRICT, WITHOUT ROWID;
INSERT INTO log_lines VALUES(1,0,0.5,'limiter engaged');
INSERT INTO log_lines VALUES(1,1,2.0,'Pass 1: gain +3.25 dB');
INSERT INTO log_lines VALUES(3,0,1.25,'clipper: 3 dB');
CREATE TABLE gain_traces (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    device TEXT NOT NULL CHECK (device IN ('glue', 'saturation', 'limiter', 'cutPeaks')),
    seconds_per_point REAL NOT NULL,
    PRIMARY KEY (master, device)
) STRICT, WITHOUT ROWID;
INSERT INTO gain_traces VALUES(1,'limiter',0.010000000000000000208);
INSERT INTO gain_traces VALUES(3,'glue',0.020000000000000000416);
CREATE TABLE gain_points (
    master INTEGER NOT NULL,
    device TEXT NOT NULL,
    position INTEGER NOT NULL,
    reduction_db REAL NOT NULL,
    PRIMARY KEY (master, device, position),
    FOREIGN KEY (master, device) REFERENCES gain_traces (master, device) ON DELETE CASCADE
) STRICT, WITHOUT ROWID;
INSERT INTO gain_points VALUES(1,'limiter',0,0.0);
INSERT INTO gain_points VALUES(1,'limiter',1,1.5);
INSERT INTO gain_points VALUES(3,'glue',0,0.75);
CREATE TABLE measure_columns (
    master INTEGER NOT NULL REFERENCES measures (master) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    peak REAL NOT NULL,
    envelope REAL NOT NULL,
    rms REAL NOT NULL,
    low REAL NOT NULL,
    middle REAL NOT NULL,
    high REAL NOT NULL,
    PRIMARY KEY (master, position)
) STRICT, WITHOUT ROWID;
INSERT INTO measure_columns VALUES(0,0,0.9000000000000000222,0.69999999999999995559,0.29999999999999998889,0.10000000000000000555,0.050000000000000002775,0.010000000000000000208);
INSERT INTO measure_columns VALUES(0,1,0.9000000000000000222,0.69999999999999995559,0.29999999999999998889,0.10000000000000000555,0.050000000000000002775,0.020000000000000000416);
INSERT INTO measure_columns VALUES(1,0,0.9000000000000000222,0.69999999999999995559,0.29999999999999998889,0.10000000000000000555,0.050000000000000002775,0.010000000000000000208);
INSERT INTO measure_columns VALUES(1,1,0.9000000000000000222,0.69999999999999995559,0.29999999999999998889,0.10000000000000000555,0.050000000000000002775,0.020000000000000000416);
CREATE TABLE measure_curves (
    master INTEGER NOT NULL REFERENCES measures (master) ON DELETE CASCADE,
    curve TEXT NOT NULL CHECK (curve IN ('shortTerm', 'momentary')),
    position INTEGER NOT NULL,
    lufs REAL NOT NULL,
    PRIMARY KEY (master, curve, position)
) STRICT, WITHOUT ROWID;
INSERT INTO measure_curves VALUES(0,'momentary',0,-15.499999999999999999);
INSERT INTO measure_curves VALUES(0,'shortTerm',0,-15.499999999999999999);
INSERT INTO measure_curves VALUES(1,'momentary',0,-15.499999999999999999);
INSERT INTO measure_curves VALUES(1,'shortTerm',0,-15.499999999999999999);
CREATE TABLE wishes (
    position INTEGER PRIMARY KEY,
    target_key TEXT NOT NULL UNIQUE
) STRICT;
INSERT INTO wishes VALUES(0,'spotify');
INSERT INTO wishes VALUES(1,'apple');
CREATE TABLE IF NOT EXISTS "measures" (
    master INTEGER PRIMARY KEY,
    file_size INTEGER NOT NULL,
    file_modified INTEGER NOT NULL,
    sample_rate REAL NOT NULL,
    channels INTEGER NOT NULL,
    seconds REAL NOT NULL,
    integrated_lufs REAL,
    true_peak_dbtp REAL,
    loudness_range_lu REAL,
    short_term_max_lufs REAL,
    momentary_max_lufs REAL,
    plr_db REAL,
    wave_column_seconds REAL NOT NULL,
    damaged INTEGER NOT NULL CHECK (damaged IN (0, 1)),
    clip_runs INTEGER NOT NULL
) STRICT;
INSERT INTO measures VALUES(0,1048576,1699999999000,44100.0,2,180.49999999999999999,-18.0,-0.5,7.0,-10.0,-8.0,NULL,0.050000000000000002775,0,0);
INSERT INTO measures VALUES(1,1048577,1699999999001,44100.0,2,180.49999999999999999,-14.099999999999999645,-0.5,7.0,-10.0,-8.0,12.900000000000000355,0.050000000000000002775,1,3);
CREATE TABLE master_device_takes (
    master INTEGER NOT NULL REFERENCES masters (number) ON DELETE CASCADE,
    device TEXT NOT NULL CHECK (device IN ('glue', 'saturation', 'limiter', 'cutPeaks')),
    db REAL NOT NULL CHECK (db >= 0),
    PRIMARY KEY (master, device)
) STRICT, WITHOUT ROWID;
INSERT INTO master_device_takes VALUES(1,'limiter',1.5);
INSERT INTO master_device_takes VALUES(3,'saturation',0.5);
CREATE TABLE hidden_traces (
    trace TEXT PRIMARY KEY CHECK (trace IN ('shortTerm', 'momentary', 'glue', 'saturation', 'limiter', 'cutPeaks'))
) STRICT, WITHOUT ROWID;
INSERT INTO hidden_traces VALUES('cutPeaks');
INSERT INTO hidden_traces VALUES('momentary');
CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    track TEXT NOT NULL CHECK (track IN ('project', 'original', 'master')),
    master INTEGER REFERENCES masters (number) ON DELETE CASCADE,
    body TEXT NOT NULL CHECK (length (body) > 0),
    created_ms INTEGER NOT NULL,
    edited_ms INTEGER,
    CHECK ((track = 'master') = (master IS NOT NULL))
) STRICT;
INSERT INTO notes VALUES(1,'project',NULL,'Mix from the second session',1700000100000,NULL);
INSERT INTO notes VALUES(2,'master',1,'Too bright?',1700000200000,1700000300000);
CREATE TABLE note_drafts (
    track TEXT NOT NULL CHECK (track IN ('project', 'original', 'master')),
    master INTEGER REFERENCES masters (number) ON DELETE CASCADE,
    note INTEGER REFERENCES notes (id) ON DELETE CASCADE,
    body TEXT NOT NULL CHECK (length (trim (body, ' ' || char (9, 10, 13))) > 0),
    CHECK ((track = 'master') = (master IS NOT NULL))
) STRICT;
INSERT INTO note_drafts VALUES('original',NULL,NULL,'half-written');
INSERT INTO note_drafts VALUES('master',1,2,'Too bright? Maybe');
CREATE INDEX notes_of_master ON notes (master);
CREATE UNIQUE INDEX note_drafts_of_owner ON note_drafts (track, coalesce (master, 0));
CREATE INDEX note_drafts_of_master ON note_drafts (master);
CREATE INDEX note_drafts_of_note ON note_drafts (note);
COMMIT;
