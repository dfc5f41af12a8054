#pragma once

// A record guarded by read-copy-update on liburcu (Debian's liburcu-dev):
// readers read the copy published when they began, with no lock and no
// write that another reader reads; the writer publishes a new copy and
// frees the old one once every read that could hold it has ended.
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

#include "locks/kind.hpp"
#include "locks/record.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <urcu/urcu-mb.h>

// The writer waits for the reads begun before its exchange, however long
// their work, and for none begun after: queued, with no bound. A deferred
// free would spare it the wait, but only by handing it to the library's own
// thread and letting copies pile up without a bound while reads hold them.
template <std::size_t words> class alignas(kindspacing) rcukind {
public:
    static constexpr kindtraits traits{.name = "rcu", .bound = askbound::queued, .readwritesshared = false};
    // A reader is its thread, registered with the library.
    using reader = nohandle;

    bool setup()
    {
        counts_.reset();
        written_ = 0;
        current_.store(new record<words>(written_), std::memory_order_relaxed);
        counts_.onepublished();
        return true;
    }
    // No read is left to wait for.
    bool takedown()
    {
        delete current_.exchange(nullptr, std::memory_order_relaxed);
        counts_.onefreed();
        return true;
    }
    // On the reader's own thread, once, before its first read.
    static bool enrol(reader * /*handle*/)
    {
        urcu_mb_register_thread();
        return true;
    }
    // On the same thread, after its last read.
    static void leave(reader * /*handle*/) { urcu_mb_unregister_thread(); }
    // The read-side section covers the load, the words and the work: the
    // copy it found is not freed before the section ends.
    template <class Work> int read(reader & /*handle*/, Work work, std::uint64_t * /*retries*/)
    {
        urcu_mb_read_lock();
        // Acquire: the words written before the copy was published.
        const int mark = current_.load(std::memory_order_acquire)->mark();
        work();
        urcu_mb_read_unlock();
        return mark;
    }
    // Writers one at a time. The new copy is published at once; the old one
    // is freed after the grace period, when every read that began before
    // the publication, and so might hold it, has ended.
    void exchange()
    {
        written_ = nextmark(written_);
        // Release: a reader that finds the copy finds its words written.
        const record<words> *old = current_.exchange(new record<words>(written_), std::memory_order_release);
        counts_.onepublished();
        urcu_mb_synchronize_rcu();
        delete old;
        counts_.onefreed();
    }
    // The grace period takes no deadline: the ask waits for the reads
    // before it, as exchange does.
    bool askexchange(std::int64_t /*deadline*/)
    {
        exchange();
        return true;
    }
    // No hold to leave behind: a read takes nothing that the writer takes.
    static bool idle() { return true; }
    // The published copy's first and last words, when no thread uses it.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): first then last, as the pair's x then y
    void peek(int *first, int *last) const
    {
        const record<words> *now = current_.load(std::memory_order_relaxed);
        *first = now->first();
        *last = now->last();
    }
    [[nodiscard]] const copycounts &copies() const { return counts_; }

private:
    // The published copy: loaded by readers inside their read-side
    // sections, replaced by the writer, freed by it after a grace period.
    std::atomic<const record<words> *> current_{nullptr};
    int written_ = 0; // the last mark published: the writer's own
    copycounts counts_;
};

static_assert(pairkind<rcukind<2>>);

#endif
