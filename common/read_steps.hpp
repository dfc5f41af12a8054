#pragma once

// A kind's read, in the machine's steps: what crossover's model of the
// machine prices. Apart from kind.hpp, so that the analysis knows it
// without the kinds.

// How a read changes a word that every reader changes, if it does.
enum class shared_change {
    none,
    exchange, // a compare-exchange, made again where another reader changed the word first
    add,      // a fetch-add, which never fails
};

// What a read costs, counted in the machine's steps, for crossover's model
// of the machine: the defaults are a plain lock's, a compare-exchange to
// take the read side and one to let it go.
struct read_steps {
    shared_change change = shared_change::exchange;
    int atomics = 2;    // atomic read-modify-writes, on shared words and its own alike
    int barriers = 0;   // full barriers besides them
    int word_loads = 0; // loads of a word of its own besides the record's, as a sequence's
    // Moves of a cache line from one reader's processor to another's that
    // each read waits for and that no other read overlaps: a queue's handoff.
    int handoffs = 0;
    bool exclusive = false; // readers hold each other out, as a mutex's do
    // A read bias in front of a plain lock: the slots its writer scans on
    // each write, a word's load each, and the times that scan's length it
    // then keeps the bias off, the reads meanwhile the plain lock's. None
    // for a kind without one.
    int bias_slots = 0;
    int bias_inhibit = 0;
};
