// The test harness of the bridge: what the host settings of the last
// C_Initialize put in force for the calls that follow, the call log and
// the fault rules, with the counts of the calls that the rules number.
//
// A call pays for the harness one relaxed load of harness_in_use; while no
// log and no rule is in force that is all. Otherwise a call goes the
// harnessed way (bridge_harness_call.h), and if the harness has something
// to do with it (call_in_harness), holds the harness as a reader from its
// arrival to its line in the log. C_Initialize, which replaces
// what is in force, and a fork hold it as the one writer, taken before
// every other lock of theirs: a reader holds no lock of the calls while it
// waits to enter, so the order of locks is always the harness, then the
// lifecycle lock, then the locks of the calls.
//
// The readers are counted in slots of their own cache lines, each thread in
// the slot of its thread number, so that calls on different threads do not
// pull one line between their cores.
#pragma once

#include <atomic>
#include <cstdint>

#include "bridge/bridge_fault_rules.h"
#include "bridge/bridge_host_settings.h"
#include "bridge/bridge_log_file.h"

extern std::atomic<bool> harnessInUse;

// harness_in_use tells a call whether to go the harnessed way. A call that
// sees it change meanwhile finds out under the harness (harness_in_force).
[[nodiscard]] inline bool harness_in_use() { return harnessInUse.load(std::memory_order_relaxed); }

// call_in_harness tells a call, once harness_in_use has sent it the
// harnessed way, whether the harness has anything to do with it: a log is
// open, its function has rules, or the rules may remove the token. A call
// that it has not is served as without a harness, and pays no more. Set
// by the writer.
extern std::atomic<bool> callInHarness[CALL_COUNT];
[[nodiscard]] inline bool call_in_harness(CallId id) {
    return callInHarness[index_of(id)].load(std::memory_order_relaxed);
}

// enter_harness holds the harness as a reader, waiting while a writer holds
// it, and gives the slot to leave; leave_harness gives it back.
[[nodiscard]] unsigned enter_harness();
void leave_harness(unsigned slot);

// lock_harness holds the harness as its writer, once no reader is left, and
// unlock_harness gives it back.
void lock_harness();
void unlock_harness();

// With the harness held, as a reader or the writer:
// harness_in_force tells whether a log or a rule is in force.
[[nodiscard]] bool harness_in_force();
// logging tells whether the log is open, log_times whether its lines show
// durations.
[[nodiscard]] bool logging();
[[nodiscard]] bool log_times();
// rules_of gives the rules of a function.
[[nodiscard]] const FunctionRules& rules_of(CallId id);
// count_call counts one more call of a function that has rules and gives
// its number, from 1 at C_Initialize.
[[nodiscard]] uint64_t count_call(CallId id);
// next_sequence numbers a line of the log, from 1 at the library's load;
// thread_number is the calling thread's number, from 1, in the order of the
// threads' first calls in the harness.
[[nodiscard]] uint64_t next_sequence();
[[nodiscard]] uint64_t thread_number();
// write_line writes a line to the log; a line that cannot be written is
// counted, and lines_lost gives how many have been lost since the log was
// opened.
void write_line(const char* text, size_t length);
[[nodiscard]] uint64_t lines_lost();

// With the harness held as its writer, and every call shut out:
// put_harness_in_force puts the settings read by a C_Initialize in force,
// with `log` opened for them (closed when they name none): the log that was
// open is closed, and the rules count from 0.
void put_harness_in_force(const HostSettings& settings, const LogFile& log);

// For a call that does not hold the harness: note_lost_lines is
// C_Finalize's note on standard error when lines of the log were lost.
void note_lost_lines();

// drop_harness_in_child leaves a forked child with no harness, as a new
// process starts: no log (its copy of the parent's file is closed), no
// rules, and lines and threads numbered from 1 again. The parent's readers
// are not the child's, so the harness is free there.
void drop_harness_in_child();
