// A thread's own table of file descriptors.
//
// All threads of a process share one descriptor table, and every open and
// close takes its lock: with fifteen threads opening and closing files, most
// of an open+read loop's time went in that lock. A thread that opens, reads
// and closes its descriptors alone (a worker measuring files, a thread
// reading folders ahead of a walk) can have a table of its own.
#pragma once

namespace kelvaron {

// Gives the calling thread a private copy of the descriptor table, in which
// every descriptor but standard input, output and error is closed: the copy
// would otherwise hold other threads' descriptors open (the write end of a
// pipe whose reader then never sees its end) for as long as this thread
// lives. From then on, a descriptor this thread opens exists for it alone,
// and it sees none that other threads open: call it only in a thread whose
// descriptors never cross to another thread, nor others' to it. False, with
// the table still shared, where the system cannot (close_range with
// CLOSE_RANGE_UNSHARE: Linux 5.9), or under ThreadSanitizer, which keeps one
// view of descriptor numbers for the whole process and takes the same number
// in two tables for one descriptor.
bool UsePrivateDescriptorTable() noexcept;

}  // namespace kelvaron
