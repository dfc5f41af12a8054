#pragma once

// A record guarded by read-copy-update on liburcu (Debian's liburcu-dev):
// readers read the copy published when they began, with no lock and no
// write that another reader reads; the writer publishes a new copy and
// queues the old one to be freed once every read that could hold it has
// ended.
//
// The flavour is the memory-barrier one (urcu-mb): a read pays a full
// barrier on each side, on its own thread's counter. The others ask more of
// the program around it: the signal flavour takes a signal from the
// process; the quiescent-state one needs every reader to report, in its own
// loop, between reads, or a reader idle between reads holds off the writer;
// the membarrier one makes the writer interrupt every processor that runs
// the process, the readers measured, at each grace period, and where the
// kernel refuses the call it falls back to the barriers anyway, so that
// what is measured depends on the machine.
//
// The read side is the library's own calls, out of line: its inline form is
// for LGPL code only.

#if APPLE_HAVE_URCU

#include "locks/copy_ledger.hpp"
#include "locks/guard_calls.hpp"
#include "locks/kind.hpp"
#include "locks/record.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <urcu/urcu-mb.h>

// The library's rules (rcu-api.md, call-rcu.h): call_rcu is called from a
// registered thread, so the writer registers too, at its first exchange or
// settle, until its thread ends, and a thread that both reads and writes
// shares one registration. The callbacks run on the library's default
// call_rcu thread, made at the first call_rcu and kept for the process; the
// barrier waits for every callback queued before it, by any thread, and is
// called neither from a callback nor inside a read-side section. A process that forked
// without exec would need the fork handlers: these programs do not fork.
class rcu_thread {
public:
    static void hold()
    {
        if (depth()++ == 0) {
            urcu_mb_register_thread();
        }
    }
    static void release()
    {
        if (--depth() == 0) {
            urcu_mb_unregister_thread();
        }
    }
    // Once per thread; let go as the thread ends.
    static void hold_for_writer() { thread_local const writer_hold once; }

private:
    struct writer_hold {
        writer_hold() { hold(); }
        ~writer_hold() { release(); }
        writer_hold(const writer_hold &) = delete;
        writer_hold &operator=(const writer_hold &) = delete;
        writer_hold(writer_hold &&) = delete;
        writer_hold &operator=(writer_hold &&) = delete;
    };
    // The calling thread's holds: its own, so unguarded.
    static unsigned &depth()
    {
        thread_local unsigned holds = 0;
        return holds;
    }
};

// The writer hands each old copy to call_rcu and goes on; only past
// default_most_waiting copies waiting does it wait, for every one of them, so that
// a read that holds on cannot make copies pile up without a bound. Polled,
// not queued: below the bound an exchange never waits, and an ask past it
// polls for the callbacks to bring the copies back under it, until its
// deadline.
template <std::size_t words> class alignas(kind_spacing) rcu_kind : public copy_ledger {
    // A copy, the head call_rcu queues it by and the counts that its free
    // goes to, in one allocation. The head first, so that the head the
    // callback gets has the node's address.
    struct copy_node {
        rcu_head head{};
        copy_counts *counts;
        record_at<words> copy;
    };

public:
    static constexpr kind_traits traits{.name = "rcu",
                                        .bound = ask_bound::polled,
                                        .reads_write_shared = false,
                                        .reads_mark = true,
                                        .copies = true,
                                        // The flavour's barrier on each side of a read.
                                        .steps = {.change = shared_change::none, .atomics = 0, .barriers = 2}};
    // 32 MiB of copies: above the 20 MB that a writer of 100,000 copies of
    // 16 KiB a second left waiting beside four readers, so that such a
    // writer does not wait, and a small share of a machine's memory. At
    // most 4096, however small the copy: each is the callback thread's work
    // after the grace period, and the settle's.
    static constexpr std::uint64_t default_most_waiting =
        std::clamp<std::uint64_t>((32U << 20U) / sizeof(copy_node), 1, 4096);

    // Before setup, for a record sized at run time: its copies' words are
    // apart from the node, and count as much.
    void set_bytes(long bytes) requires(words == sized_words)
    {
        shape_ = shape_of(static_cast<std::size_t>(bytes));
        most_waiting_ =
            std::clamp<std::uint64_t>((32U << 20U) / (sizeof(copy_node) + static_cast<std::size_t>(bytes)), 1, 4096);
    }
    // The copies waiting past which the writer waits.
    [[nodiscard]] std::uint64_t most_waiting() const { return most_waiting_; }
    // The bytes a read of the published copy covers, when no thread uses it.
    [[nodiscard]] std::size_t bytes() const { return current_.load(std::memory_order_relaxed)->copy.bytes(); }

    // A reader is its thread, registered with the library.
    using reader_handle = no_handle;

    bool setup()
    {
        publish_first([this](int mark) { current_.store(fresh(mark), std::memory_order_relaxed); });
        return true;
    }
    // No read is left to wait for; the callbacks still queued are.
    bool take_down()
    {
        settle();
        delete current_.exchange(nullptr, std::memory_order_relaxed);
        counts().one_freed();
        return true;
    }
    // On the reader's own thread, once, before its first read.
    static bool enrol(reader_handle * /*handle*/)
    {
        rcu_thread::hold();
        return true;
    }
    // On the same thread, after its last read.
    static void leave(reader_handle * /*handle*/) { rcu_thread::release(); }
    // The read-side section covers the load, the words and the work: the
    // copy it found is not freed before the section ends.
    template <class work_type> int read(reader_handle & /*handle*/, work_type work, std::uint64_t * /*retries*/)
    {
        urcu_mb_read_lock();
        // Acquire: the words written before the copy was published.
        const int mark = current_.load(std::memory_order_acquire)->copy.mark();
        work();
        urcu_mb_read_unlock();
        return mark;
    }
    // Writers one at a time, by the ledger's writers' lock, which readers
    // never take. The new copy is published at once; the old one
    // is queued to be freed after the grace period, when every read that
    // began before the publication, and so might hold it, has ended.
    void exchange()
    {
        rcu_thread::hold_for_writer();
        copy_node *old = nullptr;
        publish_next([this, &old](int mark) {
            // Release: a reader that finds the copy finds its words written.
            old = current_.exchange(fresh(mark), std::memory_order_release);
        });
        urcu_mb_call_rcu(&old->head, free_old);
        if (copies().waiting() > most_waiting_) {
            settle();
        }
    }
    // Below the bound at once; past it, polls until the callbacks have
    // freed enough that the exchange does not wait.
    bool ask_exchange(std::int64_t deadline)
    {
        if (!poll_until([this] { return copies().waiting() < most_waiting_; }, deadline)) {
            return false;
        }
        exchange();
        return true;
    }
    // Waits for every copy queued to be freed, by this kind or any other:
    // its reads' grace periods and then the callbacks. Not inside a read.
    static void settle()
    {
        rcu_thread::hold_for_writer();
        urcu_mb_barrier();
    }
    // No hold to leave behind: a read takes nothing that the writer takes.
    static bool idle() { return true; }
    // The published copy's first and last words, when no thread uses it.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): first then last, as the pair's x then y
    void peek(int *first, int *last) const { peek_of(current_.load(std::memory_order_relaxed)->copy, first, last); }

private:
    copy_node *fresh(int mark)
    {
        if constexpr (words == sized_words) {
            return new copy_node{.counts = &counts(), .copy = sized_record(shape_, mark)};
        } else {
            return new copy_node{.counts = &counts(), .copy = record<words>(mark)};
        }
    }
    // On the callback thread, once the copy's grace period is over.
    static void free_old(rcu_head *head)
    {
        // The head is the node's first member: its address is the node's.
        auto *old = static_cast<copy_node *>(static_cast<void *>(head));
        copy_counts *counts = old->counts;
        delete old;
        counts->one_freed();
    }

    // The published copy: loaded by readers inside their read-side
    // sections, replaced by the writer, freed by the callback thread after
    // a grace period, or by take_down.
    std::atomic<copy_node *> current_{nullptr};
    record_shape shape_;                                // of each copy sized at run time
    std::uint64_t most_waiting_ = default_most_waiting; // copies waiting before the writer waits
    // The counts, the ledger's, are atomic: the callbacks count on the
    // library's thread.
};

static_assert(pair_kind<rcu_kind<2>>);

#endif
