-- A sample catalogue: what a newcomer sees first. Four game types in use and one
-- withdrawn, thirteen game kinds (one withdrawn), their stations, bought rooms in all
-- three states, three regions with their own kinds and orders, and a lobby server for
-- each region. Plain UTF-8 SQL that SQLite and PostgreSQL both accept; run after
-- db/schema.sql.
--
-- A few rows show what the database component does with text: a station name longer
-- than the 31 bytes its field holds in GBK is cut at a character boundary, and an
-- account name with a character GBK lacks reads with '?' in its place.

INSERT INTO GameTypeInfo (TypeID, SortID, TypeName, Disabled) VALUES
  (1, 10, '棋类游戏', 0),
  (2, 20, '牌类游戏', 0),
  (3, 30, '休闲游戏', 0),
  (4, 40, '麻将游戏', 0),
  (9, 90, '内部测试', 1);

INSERT INTO GameKindInfo (KindID, TypeID, SortID, KindName, ProcessName, MaxVersion, Disabled) VALUES
  (101, 1, 10, '中国象棋', 'ChinaChess.exe', 16908289, 0),
  (102, 1, 20, '围棋', 'WeiQi.exe', 16842753, 0),
  (103, 1, 30, '五子棋', 'GoBang.exe', 16842752, 0),
  (104, 1, 40, '四国军棋', 'JunQi.exe', 17039360, 0),
  (201, 2, 10, '斗地主', 'LandCrazy.exe', 33619969, 0),
  (202, 2, 20, '升级', 'UpGrade.exe', 16973825, 0),
  (203, 2, 30, '拱猪', 'GongZhu.exe', 16842753, 0),
  (204, 2, 40, '梭哈', 'ShowHand.exe', 2147614721, 0),
  (301, 3, 10, '连连看', 'LianLianKan.exe', 16842753, 0),
  (302, 3, 20, '对对碰', 'DuiDuiPeng.exe', 16842753, 0),
  (401, 4, 10, '四川麻将', 'SiChuanMJ.exe', 50397185, 0),
  (402, 4, 20, '广东麻将', 'GuangDongMJ.exe', 33685505, 0),
  (403, 4, 30, '二人麻将', 'TwoPlayerMJ.exe', 16777217, 1);

INSERT INTO GameStationInfo (KindID, StationID, JoinID, SortID, StationName, Disabled) VALUES
  (101, 1011, 0, 1, '新手场', 0),
  (101, 1012, 0, 2, '高手场', 0),
  (101, 1013, 1012, 3, '周末百万积分大奖赛（每周六晚八点开赛）', 0),
  (102, 1021, 0, 1, '十九路对弈', 0),
  (103, 1031, 0, 1, '休闲场', 0),
  (201, 2011, 0, 1, '新手场', 0),
  (201, 2012, 0, 2, '欢乐场', 0),
  (201, 2013, 2012, 3, '癞子场', 0),
  (202, 2021, 0, 1, '双扣升级', 0),
  (204, 2041, 0, 1, '千元场', 1),
  (301, 3011, 0, 1, '休闲场', 0),
  (401, 4011, 0, 1, '血战到底', 0),
  (401, 4012, 0, 2, '血流成河', 0),
  (402, 4021, 0, 1, '推倒胡', 0);

INSERT INTO UserBuyRoom (KindID, RoomID, UserID, Accounts, Overdue) VALUES
  (101, 1, 10001, '棋圣', 0),
  (101, 2, 10002, '楚河汉界', 1),
  (201, 1, 10003, '快乐小猪', 0),
  (201, 2, 10004, '风云再起', 1),
  (201, 3, 10005, 'dragon88', 2),
  (401, 1, 3000000001, '🀄雀神', 2),
  (402, 1, 10007, '广州茶楼', 1);

INSERT INTO LobbysInfo (LobbysID, Addr, Port, Name, TestVersion, Disabled) VALUES
  (1, '127.0.0.1', 9101, '电信一区大厅', 0, 0),
  (2, '127.0.0.1', 9102, '网通一区大厅', 0, 0),
  (3, '127.0.0.1', 9103, '测试大厅', 1, 0),
  (4, '127.0.0.1', 9104, '旧版大厅', 0, 1);

INSERT INTO RegionInfo (RegionID, RegionName, LobbysID, TestVersion, Disabled) VALUES
  (1, '华东电信', 1, 0, 0),
  (2, '华北网通', 2, 0, 0),
  (3, '测试专区', 3, 1, 0);

INSERT INTO RegionTypeInfo (RegionID, TypeID, SortID) VALUES
  (1, 1, 1), (1, 2, 2), (1, 4, 3),
  (2, 2, 1), (2, 1, 2), (2, 3, 3),
  (3, 3, 1), (3, 1, 2), (3, 4, 3);

INSERT INTO RegionKindInfo (RegionID, KindID, TypeID, SortID) VALUES
  (1, 101, 1, 1), (1, 102, 1, 2), (1, 201, 2, 1), (1, 202, 2, 2),
  (1, 401, 4, 1), (1, 402, 4, 2),
  (2, 201, 2, 1), (2, 203, 2, 2), (2, 204, 2, 3), (2, 101, 1, 1),
  (2, 103, 1, 2), (2, 301, 3, 1),
  (3, 302, 3, 1), (3, 104, 1, 1), (3, 403, 4, 1);

INSERT INTO RegionStationInfo (RegionID, StationID, SortID) VALUES
  (1, 1012, 1), (1, 1011, 2), (1, 1013, 3), (1, 1021, 4), (1, 2011, 5), (1, 4011, 6),
  (1, 4012, 7),
  (2, 2012, 1), (2, 2011, 2), (2, 2013, 3), (2, 1011, 4), (2, 3011, 5),
  (3, 2041, 1), (3, 3011, 2);

INSERT INTO CatalogueVersion (VersionName, Version) VALUES
  ('Lobbys', 3),
  ('Region', 7);
