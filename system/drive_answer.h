// How long the windows wait for a drive to answer a look-up or a save before it counts as not
// answering; fault tests that wait it out shorten it.
#pragma once

namespace sys {

// Long enough for a disk that has to spin up first.
inline constexpr int kDriveAnswerMs = 10000;

// kDriveAnswerMs, or what a test set.
int DriveAnswerMs();

// A shorter deadline for the process (a fault test's child, before its window shows); 0 restores
// kDriveAnswerMs.
void SetDriveAnswerMsForTesting(int ms);

}  // namespace sys
