// What a workload's text and JSON say, on a judgement made up by hand:
// each figure where it is decided, not a whole run.

#include "companions/crossover/show/figure_text.hpp"
#include "companions/crossover/show/json.hpp"
#include "companions/crossover/show/workload_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The flags tie a kind to what can leave it out: retries to --no-retry, copies to --no-copy. The
// control is what prices are compared with. The names are repeated as plain strings in the
// expected texts, so a renamed kind has to be changed there too.
constexpr kind_info no_guard{.name = "no guard", .control = true};
constexpr kind_info seqlock{.name = "seqlock", .retries = true};
constexpr kind_info rcu{.name = "rcu", .copies = true};
constexpr kind_info reader_first{.name = "reader-first", .reader_first = true};

// Marks the value as known; a default figure is unknown and is printed as a dash.
figure known(double value)
{
    return figure{value, true};
}

TEST(DurationTest, GivesEachLengthInItsOwnUnit)
{
    struct expected_text {
        figure ns;
        const char *text;
    };
    // The pairs sit on both sides of each change of unit: 999 stays in ns while 1000 becomes 1 us,
    // and 999'000 stays in us while 1e6 becomes 1 ms. A fraction shows only where there is one, so
    // 12'500 is 12.5 us but 1000 is not 1.0 us.
    for (const expected_text &e : {expected_text{figure{}, "-"}, expected_text{known(850), "850 ns"},
                                   expected_text{known(999), "999 ns"}, expected_text{known(1000), "1 us"},
                                   expected_text{known(12'500), "12.5 us"}, expected_text{known(999'000), "999 us"},
                                   expected_text{known(1e6), "1 ms"}, expected_text{known(3.1e6), "3.1 ms"}}) {
        // With a std::string on one side the characters are compared, not two addresses.
        EXPECT_EQ(std::string(e.text), duration(e.ns).text.data()) << e.ns.value;
    }
}

// Four kinds' figures, each its own: no guard, the seqlock, rcu and
// reader-first, which starves the writer.
std::vector<measured_kind> measured_by_hand()
{
    // The order is relied on below: the tests reach no guard as kind 0, the seqlock as 1 and
    // reader-first as 3. The figures are chosen so that one thing decides at a time. The seqlock's
    // range, 5800 to 6300, lies clear of rcu's, 4700 to 5100, so they tie only when a test moves
    // an end. The control is faster than both, yet is never the answer. It has no terms and no
    // prediction.
    return {
        measured_kind{.info = no_guard,
                      .median = known(8000),
                      .least = known(7800),
                      .greatest = known(8300),
                      .wait_p99_ns = known(900),
                      .wait_longest_ns = known(1500),
                      .writer_share = known(0.031),
                      .shortfall = known(0),
                      .wait_writes = 200},
        measured_kind{.info = seqlock,
                      .median = known(6000),
                      .least = known(5800),
                      .greatest = known(6300),
                      .wait_p99_ns = known(1200),
                      .wait_longest_ns = known(4100),
                      .writer_share = known(0.125),
                      .shortfall = known(0),
                      .terms = {3, 25, 45, 0},
                      .predicted = known(6100),
                      .wait_writes = 200},
        measured_kind{.info = rcu,
                      .median = known(5000),
                      .least = known(4700),
                      .greatest = known(5100),
                      .wait_p99_ns = known(800),
                      .wait_longest_ns = known(2300),
                      .writer_share = known(0.5),
                      .shortfall = known(0.005),
                      .terms = {2, 25, 1, 60},
                      .predicted = known(5200),
                      .wait_writes = 200},
        measured_kind{.info = reader_first,
                      .median = known(9000),
                      .least = known(8800),
                      .greatest = known(9100),
                      .wait_p99_ns = known(2e7),
                      .wait_longest_ns = known(2.1e7),
                      .writer_share = known(0.01),
                      .shortfall = known(0.95),
                      .starves = true,
                      .terms = {40, 25, 12, 0},
                      .predicted = known(9500),
                      .wait_writes = 200},
    };
}

// A workload of 64 bytes at 1,000 writes a second, judged on those kinds.
judgement judged_by_hand()
{
    // Builds the measurements only. A test that reads the answer has to call answer_judged first,
    // which fills it in from these kinds; price_text is instead handed its pick by the test.
    judgement judged;
    judged.at = workload_model{.hold_ns = 2'000, .readers = 4, .writes = 1000, .bytes = 64};
    judged.costs = model_costs_type{.transfer_ns = known(220),
                                    .atomic_ns = known(6.5),
                                    .barrier_ns = known(25),
                                    .read_ns = known(16),
                                    .loop_ns = known(0.5),
                                    .exchange_ns = known(205),
                                    .add_ns = known(182),
                                    .wake_ns = known(7'000)};
    for (const measured_kind &each : measured_by_hand()) {
        mix_row row;
        row.rate = each.median;
        row.least = each.least;
        row.greatest = each.greatest;
        row.planned = known(20);
        // Reader-first makes 1 of its 20 planned writes, which agrees with its shortfall of 0.95:
        // 19 of 20 not made.
        row.done = known(each.starves ? 1 : 20);
        judged.kinds.push_back(judged_kind{
            .mixed = row, .for_answer = each, .predicted = prediction{.rate = each.predicted, .terms = each.terms}});
    }
    return judged;
}

// These settings shape only what is printed or written. What decides the picks is passed
// separately to answer_judged, so a test using both has to give the same constraints twice.
sweep_settings settings_of(bool no_retry, bool no_copy)
{
    sweep_settings settings;
    settings.workload = true;
    // Printed as 50 us in the expected texts.
    settings.max_wait_ns = 50'000;
    settings.no_retry = no_retry;
    settings.no_copy = no_copy;
    return settings;
}

// The constraints as the table's last column names them, each from its own list.
TEST(WorkloadTextTest, NamesEachConstraintThatLeavesAKindOut)
{
    // The lists are filled by hand, so no judging takes part. Putting rcu in two of them shows
    // that the reasons are joined, with --max-wait ahead of --no-copy whatever the order of
    // filling.
    workload_answer result;
    result.left.retries = {"seqlock"};
    result.left.copies = {"rcu"};
    result.left.waits_too_long = {"rcu"};
    result.left.starves = {"reader-first"};
    EXPECT_EQ("left out by --no-retry", leavers(result, "seqlock"));
    EXPECT_EQ("left out by --max-wait, --no-copy", leavers(result, "rcu"));
    EXPECT_EQ("left out by starving the writer", leavers(result, "reader-first"));
    // A kind in none of the lists gets an empty text, not a dash.
    EXPECT_EQ("", leavers(result, "no guard"));
    // Reader-first is in the starving list but has no line here: the text about starving comes
    // from writer_text.
    EXPECT_EQ("Left out by --max-wait=50 us, its writer waiting longer: rcu.\n"
              "Left out by --no-retry, its readers making reads again: seqlock.\n"
              "Left out by --no-copy, its writer publishing copies: rcu.\n",
              left_out_text(result, settings_of(true, true)));
}

TEST(WorkloadTextTest, PricesAPickAgainstTheControlWithEachWritersShare)
{
    // The control's writer share, 0.031, is read from the judgement's first kind; the pick's own
    // figures come from its cost.
    judgement judged = judged_by_hand();
    // The seqlock, 25 % below the control's 8000; then, at 10000, above it.
    const kind_pick slower{.kind = 1,
                           .reason = model_term::hold,
                           .cost = {.lost_percent = known(25),
                                    .wait_p99_ns = known(1200),
                                    .wait_longest_ns = known(4100),
                                    .writer_share = known(0.125)}};
    EXPECT_EQ("  why: the work inside the hold is the largest part of its read, in the model\n"
              "  price: 25.0 % fewer reads a second than the control's;\n"
              "    the writer waited 1.2 us at the 99th percentile and 4.1 us at the longest,\n"
              "    and ran 0.125 of the window on its processor (the control's writer 0.031)\n",
              price_text(judged, slower));
    // A negative loss is a gain: (8000 - 10000) / 8000 is -25 %, printed as 25.0 % more, without
    // the sign. Clearing the reason gives the dash in place of a model term.
    kind_pick faster = slower;
    faster.cost.lost_percent = known(-25);
    faster.reason.reset();
    EXPECT_EQ("  why: - (the model had no figure for it)\n"
              "  price: 25.0 % more reads a second than the control's;\n"
              "    the writer waited 1.2 us at the 99th percentile and 4.1 us at the longest,\n"
              "    and ran 0.125 of the window on its processor (the control's writer 0.031)\n",
              price_text(judged, faster));
    // With no writes asked for there is no writer to describe, so the waits and shares go and the
    // price line ends without its semicolon.
    judged.at.writes = 0;
    EXPECT_EQ("  why: - (the model had no figure for it)\n"
              "  price: 25.0 % more reads a second than the control's\n",
              price_text(judged, faster));
}

// Reader-first, fastest, starves the writer: left out, the answer is the
// seqlock alone, and the lines beside it say who starves and by how much.
TEST(WorkloadTextTest, SaysWhichKindsStarveTheWriterAndWhatNoGuardCouldKeep)
{
    judgement judged = judged_by_hand();
    const sweep_settings settings = settings_of(false, false);
    // With reader-first out, the seqlock's least of 5800 is above rcu's greatest of 5100, so there
    // is one pick and no tie. Both writers' 99th percentiles, 1200 and 800 ns, are well within the
    // 50'000 allowed.
    answer_judged(&judged, {.most_wait_ns = 50'000, .bytes = 64}, {4, 8});
    EXPECT_EQ("Answer: seqlock.\n", pick_text(judged));
    EXPECT_EQ("Starving the writer, left out (--starving-ok lets them in):\n"
              "  reader-first, 95.0 % of its writes not made, its longest wait 21 ms\n",
              writer_text(judged, settings));
    // The control starves too, and waits longer than allowed, on 60 writes.
    judged.kinds[0].for_answer.starves = true;
    // 60'000 ns is just past the 50'000 allowed, which brings the line about the control's wait.
    judged.kinds[0].for_answer.wait_p99_ns = known(60'000);
    // The other kinds keep 200 writes, so the 60 reported is the fewest of all, and it is below
    // the 100 at which the note on the percentile appears. The seqlock's wait itself is unchanged.
    judged.kinds[1].for_answer.wait_writes = 60;
    // The answer is made again because the figures it rests on have changed since the first call.
    answer_judged(&judged, {.most_wait_ns = 50'000, .bytes = 64}, {4, 8});
    EXPECT_EQ("Starving the writer, left out (--starving-ok lets them in):\n"
              "  reader-first, 95.0 % of its writes not made, its longest wait 21 ms\n"
              "No guard could keep the writer at 1000 writes a second: under none, the control, it\n"
              "starved too.\n"
              "No guard could keep the writer's 99th percentile within --max-wait=50 us:\n"
              "under none, the control, it waited longer.\n"
              "--max-wait was judged on as few as 60 writes a kind: below 100,\n"
              "a 99th percentile is the longest wait.\n",
              writer_text(judged, settings));
}

// A tie of the seqlock and rcu, whose ranges overlap at 5000 to 5100 once
// the seqlock's least is 5000: rcu's writer waits least, so it comes first.
TEST(WorkloadTextTest, NamesEveryKindTiedTheOneWhoseWriterWaitsLeastFirst)
{
    judgement judged = judged_by_hand();
    // The seqlock now runs from 5000 to 6300 and rcu from 4700 to 5100, so they overlap although
    // the seqlock's median is higher. The order then comes from the 99th percentiles: rcu's 800 ns
    // is below the seqlock's 1200.
    judged.kinds[1].for_answer.least = known(5000);
    // No longest wait is given and neither option is set, so only starving leaves a kind out.
    answer_judged(&judged, {.bytes = 64}, {4, 8});
    EXPECT_EQ("Answer: a tie of rcu and seqlock: their ranges over the repetitions overlap\n"
              "the fastest's, so any will do; rcu first, its writer waiting least.\n",
              pick_text(judged));
}

// The JSON --------------------------------------------------------------------

TEST(WorkloadJsonTest, WritesTheWorkloadTheCostsEachKindAndThePicksFromTheirOwnFigures)
{
    judgement judged = judged_by_hand();
    const sweep_settings settings = settings_of(true, false);
    answer_judged(&judged, {.most_wait_ns = 50'000, .no_retry = true, .bytes = 64}, {4, 8});
    sweep_data data;
    // Listed in the same order as the judged kinds, so that one index means one kind in both.
    data.kinds = {no_guard, seqlock, rcu, reader_first};
    data.repetitions = 3;
    data.window_ns = 20'000'000;
    // The analysis is left empty: the figures checked below come from the judgement and the
    // settings.
    const nlohmann::ordered_json all = workload_document(data, analysis{}, judged, settings, "a machine");
    const nlohmann::ordered_json &asked = all.at("workload");
    EXPECT_EQ(50'000, asked.at("max_wait_ns"));
    EXPECT_EQ(true, asked.at("no_retry"));
    EXPECT_EQ(false, asked.at("no_copy"));
    EXPECT_EQ(false, asked.at("starving_ok"));
    EXPECT_EQ(64, asked.at("bytes"));
    // The model's read_ns is written under another name, record_read_ns.
    EXPECT_EQ(16, all.at("model_costs").at("record_read_ns"));
    EXPECT_EQ(0.5, all.at("model_costs").at("loop_ns"));
    const nlohmann::ordered_json &kinds = all.at("kinds");
    // This has to stop the test on a mismatch, since the loop and the check of kinds[3] index the
    // array, and indexing a const JSON array past its end is undefined.
    ASSERT_EQ(4U, kinds.size());
    for (std::size_t at = 0; at < kinds.size(); ++at) {
        const measured_kind &each = judged.kinds[at].for_answer;
        // Within a kind, least, greatest and the two waits all differ, so a field written from its
        // neighbour's figure fails here.
        EXPECT_EQ(each.least.value, kinds[at].at("least")) << at;
        EXPECT_EQ(each.greatest.value, kinds[at].at("greatest")) << at;
        EXPECT_EQ(each.wait_p99_ns.value, kinds[at].at("wait_p99_ns")) << at;
        EXPECT_EQ(each.wait_longest_ns.value, kinds[at].at("wait_longest_ns")) << at;
        EXPECT_EQ(each.wait_writes, kinds[at].at("wait_writes")) << at;
        EXPECT_EQ(each.starves, kinds[at].at("starves")) << at;
        EXPECT_EQ(20, kinds[at].at("writes_planned")) << at;
    }
    // Only reader-first, the fourth kind, falls short of its 20 planned writes.
    EXPECT_EQ(1, kinds[3].at("writes_done"));
    // The seqlock is left out by --no-retry and reader-first for starving
    // the writer: rcu alone, its 99th percentile and not its longest.
    const nlohmann::ordered_json &answered = all.at("answer");
    EXPECT_EQ("best", answered.at("outcome"));
    // Stops the test before picks[0] is read from an empty list.
    ASSERT_EQ(1U, answered.at("picks").size());
    EXPECT_EQ("rcu", answered.at("picks")[0].at("kind"));
    EXPECT_EQ(800, answered.at("picks")[0].at("wait_p99_ns"));
    EXPECT_EQ(2300, answered.at("picks")[0].at("wait_longest_ns"));
    EXPECT_EQ(std::vector<std::string>{"seqlock"},
              answered.at("left_out").at("no_retry").get<std::vector<std::string>>());
    // Rcu publishes copies, but --no-copy was not asked for, so its list is present and empty.
    EXPECT_TRUE(answered.at("left_out").at("no_copy").empty());
    EXPECT_EQ("reader-first", answered.at("starving")[0].at("kind"));
    EXPECT_EQ(0.95, answered.at("starving")[0].at("writes_short"));
}

// Without --max-wait the workload's is null.
TEST(WorkloadJsonTest, WritesNoMaxWaitAsNull)
{
    judgement judged = judged_by_hand();
    sweep_settings settings = settings_of(false, true);
    // Matches the call below, which passes no longest wait either.
    settings.max_wait_ns.reset();
    answer_judged(&judged, {.no_copy = true, .bytes = 64}, {4, 8});
    // An empty sweep will do, since only the workload's own settings are checked.
    const nlohmann::ordered_json all = workload_document(sweep_data{}, analysis{}, judged, settings, "a machine");
    EXPECT_TRUE(all.at("workload").at("max_wait_ns").is_null());
    // The reverse of the test above, where no_retry was true and no_copy false: together they
    // would show the two flags being written in each other's place.
    EXPECT_EQ(true, all.at("workload").at("no_copy"));
    EXPECT_EQ(false, all.at("workload").at("no_retry"));
}

} // namespace
