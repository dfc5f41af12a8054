// Two accounts that transfers move money between, guarded by one of apple's
// lock kinds: readers sum the balances while a writer transfers, and no
// reader may see a total other than the opening one, as it would between a
// transfer's two stores.

#include "locks/kinds.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int opening_total = 100;
constexpr int transfers = 10'000;
constexpr int readers = 4;

// The record, as guarded<> takes it: set before any thread shares it, read
// under the read side, written under the write side, peeked when no thread
// uses it.
class two_accounts {
public:
    static constexpr bool reads_mark = false;
    void set()
    {
        checking_ = opening_total;
        savings_ = 0;
    }
    [[nodiscard]] int read() const { return checking_ + savings_; }
    // One unit into savings, or all of it back once checking is empty: two
    // stores, between which the total is off.
    void write()
    {
        const int amount = checking_ > 0 ? 1 : -savings_;
        checking_ -= amount;
        savings_ += amount;
    }
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the accounts in the record's own order
    void peek(int *checking, int *savings) const
    {
        *checking = checking_;
        *savings = savings_;
    }

private:
    int checking_ = opening_total;
    int savings_ = 0;
};

// The kind crossover answers for your reads goes here. Writer-first: its
// readers sleep while they wait, and a writer among busy readers still
// gets its turn.
using accounts_kind = guarded<rwlock_guard<true>, two_accounts>;
static_assert(pair_kind<accounts_kind>);

// Readers sum while one writer transfers; the number of totals that were off.
template <pair_kind kind_type> std::uint64_t run(kind_type *kind)
{
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> off{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i) {
        threads.emplace_back([kind, &done, &off] {
            typename kind_type::reader_handle handle{};
            kind->enrol(&handle);
            std::uint64_t retries = 0;
            do {
                if (kind->read(
                        handle, [] {}, &retries) != opening_total) {
                    off.fetch_add(1);
                }
            } while (!done.load());
            kind->leave(&handle);
        });
    }
    for (int i = 0; i < transfers; ++i) {
        kind->exchange();
    }
    done.store(true);
    for (std::thread &thread : threads) {
        thread.join();
    }
    return off.load();
}

} // namespace

int main()
{
    accounts_kind kind;
    if (!kind.setup()) {
        return 1;
    }
    const std::uint64_t off = run(&kind);
    int checking = 0;
    int savings = 0;
    kind.peek(&checking, &savings);
    std::printf("%s: %d readers beside %d transfers: %llu totals off\n", accounts_kind::traits.name, readers, transfers,
                static_cast<unsigned long long>(off));
    std::printf("checking = %d, savings = %d\n", checking, savings);
    return kind.take_down() && off == 0 ? 0 : 1;
}
