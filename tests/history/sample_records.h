// History records for the tests: one with every field set and distinct, so a field written to
// or read from the wrong place cannot go unnoticed, and variations of it.
#pragma once

#include <string>

#include "history/history_record.h"

namespace testing_support {

// Every field of the record set, each to a value no other field has.
inline history::HistoryRecord FullHistoryRecord() {
  history::HistoryRecord record;
  record.id = "0123456789abcdef0123456789abcdef";
  record.provenance = {"0.5.0.28", "bench-host", "6.1.0-18-amd64"};
  run::RunRecord& run = record.run;
  run.order.number = 2;
  run.order.drive = 'e';
  run.order.path = run::WorkFilePath('e', 2);
  run.order.blockSize = 65536;
  run.order.count = 512;
  run.order.random = true;
  drives::Drive drive;
  drive.letter = 'e';
  drive.type = drives::DriveType::Removable;
  drive.mountPoint = "/media/usb stick";
  drive.root = "/home/user";
  drive.source = "/dev/sdb1";
  drive.fsType = "exfat";
  drive.mountOptions = "rw,nosuid,nodev,relatime,uid=1000";
  drive.devMajor = 8;
  drive.devMinor = 17;
  drive.bytesPerSector = 4096;
  drive.mountId = 731;
  drive.disk = "sdb";
  run.drive = drive;
  run.result.WriteRate = 12.3f;
  run.result.WriteTime = 1.234f;
  run.result.RandWriteTime = 0.016f;
  run.result.ReadRate = 100.0f;
  run.result.ReadTime = 0.5f;
  run.result.RandReadTime = 0.001f;
  run.result.RandReadRate = 65536.0f;
  run.result.RandWriteRate = 3.0e-6f;
  run.result.Drive = 'e';
  run.details.blockSize = 65536;
  run.details.count = 512;
  run.details.write = {true, 512, 512, 1235};
  run.details.randomWrite = {true, 509, 511, 17};
  run.details.read = {true, 510, 510, 501};
  run.details.randomRead = {true, 3, 4, 2};
  run.details.opened = true;
  run.details.cacheDropFallback = true;
  run.startedUnixMs = 1735787045678;  // 2025-01-02T03:04:05.678Z
  run.endedUnixMs = 1735787049001;
  record.identity = {"Flash Drive FIT", "1100", "0374620010004412", "A1B2-C3D4", false};
  record.space = drives::DriveSpace{64'000'000'000, 12'345'678'901};
  record.trust = {drives::TrustNote::Fuse, drives::TrustNote::WriteThrough};
  run::RowSpeed speed;
  speed.phases = {{engine::WorkerPhase::Write, 0.0, {{1, 2.5}}},
                  {engine::WorkerPhase::Read, 12.25, {{0.1, 1}, {100, 2}}}};
  run::DiskTemperature temperature;
  temperature.before = 41;
  temperature.highest = 57.5;
  temperature.after = 55;
  temperature.warningCelsius = 70;
  temperature.readings = {{-0.4, 41}, {3, 57.5}, {20.5, 55}};
  speed.temperature = temperature;
  record.run.speed = speed;
  return record;
}

// The full record with byte strings no text field should hold: tabs, a newline, a backslash, the
// yen sign, bytes that are not UTF-8, control characters and a right-to-left override.
inline history::HistoryRecord AwkwardStringsHistoryRecord() {
  history::HistoryRecord record = FullHistoryRecord();
  record.run.drive->mountPoint = std::string("/mnt/a\tb\nc\\d\xC2\xA5" "e,\"f|g\xFF\xFE", 22);
  record.run.drive->source = std::string("/dev/\x01\x7f", 7);
  record.identity.model = "Model \xE2\x80\xAE reversed";
  record.provenance.host = "h\xC3";
  return record;
}

// A sequential row: random access off, so its random phases did not run; no temperature was
// followed, and neither the mount's id nor whether the disk rotates is known.
inline history::HistoryRecord SequentialHistoryRecord() {
  history::HistoryRecord record = FullHistoryRecord();
  record.run.order.random = false;
  record.run.details.randomWrite = {};
  record.run.details.randomRead = {};
  record.run.result.RandWriteTime = record.run.result.RandReadTime = 0;
  record.run.result.RandWriteRate = record.run.result.RandReadRate = 0;
  record.run.details.cacheDropFallback = false;
  record.trust = {drives::TrustNote::Fuse};
  record.run.drive->mountId.reset();
  record.identity.rotational.reset();
  record.run.speed->temperature.reset();
  return record;
}

// A row with every optional part missing: no drive, no space, no trust notes, no speed over time,
// and a work file that was never opened.
inline history::HistoryRecord BareHistoryRecord() {
  history::HistoryRecord record = FullHistoryRecord();
  record.run.drive.reset();
  record.identity = {};
  record.space.reset();
  record.trust.clear();
  record.run.speed.reset();
  record.run.details.opened = false;
  record.run.details.cacheDropFallback = false;
  return record;
}

}  // namespace testing_support
