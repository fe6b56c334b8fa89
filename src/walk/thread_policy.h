// How a thread that works alone through many files stands with the kernel.
//
// The walk's read-ahead threads and the probe's workers each open, read and
// close thousands of files a second, woken by the one thread that finds the
// paths. What all threads of a process share by default costs them then: a
// counter every open and close writes, and the right of a woken thread to
// preempt the thread that woke it.
#pragma once

namespace kelvaron {

// Gives the calling thread a copy of the process's credentials of its own,
// the same in every field. Each open file holds a reference to its opener's
// credentials, taken on open and dropped on close: one counter in one cache
// line for all threads, for which 7% of an all-cores run's processor time on
// fifteen cores went waiting (in the kernel's init_file, __fput and the
// security hook of open). From then on the thread's opens and closes count
// on its own copy. False where the system cannot (prctl of
// PR_SET_KEEPCAPS, Linux), with the shared credentials kept.
bool UsePrivateCredentials() noexcept;

// Makes the calling thread a batch thread (SCHED_BATCH: the same share of
// the processor, but woken it waits for its turn rather than preempt the
// running thread). On all cores the thread that finds paths wakes idle
// workers and read-ahead threads as it goes, and each woken one took its
// core from it: the walk stood preempted for two thirds of a run (24 of
// 36 ms) with the workers waiting for its paths. False where the system cannot.
bool UseBatchScheduling() noexcept;

}  // namespace kelvaron
